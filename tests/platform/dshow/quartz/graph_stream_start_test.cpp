// Media whose time stamps do not start at zero, or whose container says
// little of its length, and a transport stream with damaged packet counters,
// made with ffmpeg and checked against ffprobe: the graph's duration is the
// video's own length, position 0 is its first frame, and damage loses only
// the frames it hits.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graph_fixture.h"

namespace {

std::string& ScratchName() {
    static std::string dir;
    return dir;
}

// The media made here go when the tests end.
class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        if (!ScratchName().empty()) std::system(("rm -rf \"" + ScratchName() + "\"").c_str());
    }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

const std::string& Scratch() {
    static const std::string dir = [] {
        const std::string d =
            test_media::MediaDirectory() + "/stream-start-" + std::to_string(getpid());
        EXPECT_EQ(0, std::system(("mkdir -p \"" + d + "\"").c_str()));
        ScratchName() = d;
        return d;
    }();
    return dir;
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// 2 s of a moving test picture at 30 frames a second, encoded with options.
std::string Make(const std::string& name, const std::string& options,
                 const std::string& size = "160x120") {
    const std::string path = Scratch() + "/" + name;
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -nostdin -f lavfi -i "
        "testsrc2=size=" +
        size + ":rate=30 -t 2 " + options + " \"" + path + "\"";
    EXPECT_EQ(0, std::system(make.c_str())) << make;
    return path;
}

// ffprobe's length of the video in 100 ns units: the stream's duration, or
// where the container gives none, the file's less its start.
double Probe(const std::string& path, const std::string& entry) {
    const std::string out = Output("ffprobe -v error -select_streams v:0 -show_entries " + entry +
                                   " -of csv=p=0 \"" + path + "\"");
    return out.empty() || out.compare(0, 3, "N/A") == 0 ? -1 : std::atof(out.c_str());
}

LONGLONG ProbedLength(const std::string& path) {
    const double stream = Probe(path, "stream=duration");
    const double seconds = stream > 0 ? stream
                                      : Probe(path, "format=duration") -
                                            std::max(0.0, Probe(path, "format=start_time"));
    return static_cast<LONGLONG>(seconds * 1e7);
}

int FfmpegFrames(const std::string& path) {
    const std::string out = Output(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=nb_read_frames -of csv=p=0 \"" +
        path + "\"");
    return std::atoi(out.c_str());
}

struct StartCase {
    const char* name;
    const char* file;
    const char* options;
    const char* size = "160x120";
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StreamStartTest : public GraphTest, public ::testing::WithParamInterface<StartCase> {};

constexpr LONGLONG kFrame = kUnitsPerSecond / 30;

TEST_P(StreamStartTest, DurationIsTheVideosLengthAndPlayingStartsAtItsFirstFrame) {
    const std::string path = Make(GetParam().file, GetParam().options, GetParam().size);
    ASSERT_EQ(S_OK, AddSource(path));
    ASSERT_EQ(S_OK, Build(false));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, seeking_->GetDuration(&duration));
    EXPECT_NEAR(static_cast<double>(ProbedLength(path)), static_cast<double>(duration),
                static_cast<double>(kFrame + kUnitsPerSecond / 50));
    // The first frame is cued at position 0 ...
    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    EXPECT_LE(Position(), kFrame);
    // ... and plays at once: the renderer is given it for the start of the
    // run, not for after a lead-in.
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(renderer_->WaitForFrames(4, 10000));
    const auto times = renderer_->SampleTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_LT(times.front().first, kUnitsPerSecond / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Media, StreamStartTest,
    ::testing::Values(
        // An edit list that begins with 3 s of nothing.
        StartCase{"Mp4EmptyEdit", "empty-edit.mp4",
                  "-c:v libx264 -preset veryfast -pix_fmt yuv420p -output_ts_offset 3"},
        // Time stamps from 5 s on.
        StartCase{"MkvStampedLate", "late.mkv",
                  "-c:v libx264 -preset veryfast -pix_fmt yuv420p -output_ts_offset 5"},
        // B-frames: the first presentation time is after the first decode time.
        StartCase{"Mp4BFrames", "bframes.mp4",
                  "-c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 3"},
        StartCase{"Mp4BFramesNoEditList", "bframes-no-edits.mp4",
                  "-c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 3 -use_editlist 0"},
        // An MPEG-1 system stream: the demuxer finds no duration of its own
        // (at this size: its packets hold less than a frame).
        StartCase{"Mpeg1SystemStream", "mpeg1.mpg", "-c:v mpeg1video -q:v 3 -f mpeg", "320x240"},
        StartCase{"Mpeg1SystemStreamWithBFrames", "mpeg1-b.mpg",
                  "-c:v mpeg1video -q:v 3 -bf 2 -f mpeg", "320x240"},
        StartCase{"Mpeg2ProgramStream", "mpeg2.mpg", "-c:v mpeg2video -q:v 3 -f vob"},
        StartCase{"TransportStreamStampedLate", "late.ts",
                  "-c:v mpeg2video -q:v 3 -output_ts_offset 10"},
        // A transport stream of little data (a still picture): too few clock
        // references for the demuxer to find a duration of its own.
        StartCase{"TransportStreamOfLittleData", "little.ts",
                  "-vf format=yuv420p,geq=lum=128:cb=128:cr=128 -c:v libx264 -preset veryfast "
                  "-pix_fmt yuv420p -f mpegts"}));

// A transport stream whose video packets' continuity counters are damaged
// (every fifth counter of the video's stream), the frames' data whole: the
// demuxer would drop every frame with a bad counter, the first with the
// stream's parameter sets among them, and show nothing.
class DamagedStreamTest : public GraphTest {
protected:
    // The damaged stream plays to its end and shows what ffmpeg decodes of
    // it (the renderer may drop a late frame on a loaded machine).
    void ExpectPlaysThrough(const std::string& path) {
        const int frames = FfmpegFrames(path);
        ASSERT_GT(frames, 50);
        ASSERT_EQ(S_OK, AddSource(path));
        ASSERT_EQ(S_OK, Build(false));
        ASSERT_EQ(S_OK, control_->Run());
        ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 15000));
        EXPECT_GE(renderer_->FramesDrawn(), frames * 9 / 10);
    }
};

TEST_F(DamagedStreamTest, DamagedCountersInATransportStreamLoseNoFrame) {
    const std::string path =
        Make("counters.ts", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1");
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(0u, data.size() % 188);
        int videoPackets = 0;
        for (size_t at = 0; at + 188 <= data.size(); at += 188) {
            auto* p = reinterpret_cast<unsigned char*>(&data[at]);
            const unsigned pid = ((p[1] & 0x1Fu) << 8) | p[2];
            if (p[0] != 0x47 || pid != 0x100 || !(p[3] & 0x10)) continue;
            if (++videoPackets % 5 == 0) p[3] = static_cast<unsigned char>(p[3] ^ 0x05);
        }
        ASSERT_GT(videoPackets, 20);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), data.size());
    }
    ExpectPlaysThrough(path);
}

// A transport stream in which one slice's unit header reads as an end of
// sequence (a damaged byte): the frame it was in is damaged, the stream goes
// on to its end.
TEST_F(DamagedStreamTest, AnEndOfSequenceInTheMiddleOfAFrameDoesNotEndTheStream) {
    const std::string path =
        Make("end-unit.ts", "-c:v libx264 -preset veryfast -pix_fmt yuv420p -threads 1");
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
        // The 20th slice's header that lies whole inside one packet.
        int slices = 0;
        bool damaged = false;
        for (size_t at = 0; at + 188 <= data.size() && !damaged; at += 188) {
            auto* p = reinterpret_cast<unsigned char*>(&data[at]);
            const unsigned pid = ((p[1] & 0x1Fu) << 8) | p[2];
            if (p[0] != 0x47 || pid != 0x100) continue;
            for (size_t i = 4; i + 4 < 188; ++i) {
                if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 1 &&
                    ++slices == 20) {
                    p[i + 3] = static_cast<unsigned char>((p[i + 3] & 0xE0) | 10);
                    damaged = true;
                    break;
                }
            }
        }
        ASSERT_TRUE(damaged);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), data.size());
    }
    ExpectPlaysThrough(path);
}

}  // namespace
