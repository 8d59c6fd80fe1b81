// An animated PNG through the graph: found by its content whatever its name
// ends in, at its canvas size, as long as its frames' delays (ffprobe's last
// packet's end), its pictures ffmpeg's, seekable, and a damaged file plays
// what decodes or is refused.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graph_fixture.h"

namespace {

std::string ApngDir() {
    static const std::string dir = [] {
        std::string d = test_media::MediaDirectory() + "/graph-apng";
        std::system(("mkdir -p \"" + d + "\"").c_str());
        return d;
    }();
    return dir;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char block[65536];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, got);
        pclose(pipe);
    }
    return out;
}

constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3;

// The animation under the given name: 20 frames of 0.1 s.
std::string MakeAnimation(const std::string& name) {
    const std::string path = ApngDir() + "/" + name;
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=10:duration=2 "
        "-plays 0 -f apng \"" +
        path + "\"";
    EXPECT_EQ(0, std::system(make.c_str())) << make;
    return path;
}

struct Oracle {
    std::string frames;  // ffmpeg's decode, rgb24, frame after frame
    double durationS = 0;
};
Oracle OracleOf(const std::string& path) {
    Oracle o;
    o.frames = Output("ffmpeg -v error -i \"" + path +
                      "\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
    // The end of the last packet.
    const std::string packets =
        Output("ffprobe -v error -show_entries packet=pts_time,duration_time -of csv=p=0 \"" +
               path + "\"");
    double pts = 0, duration = 0;
    size_t at = 0;
    while (at < packets.size()) {
        std::sscanf(packets.c_str() + at, "%lf,%lf", &pts, &duration);
        at = packets.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    o.durationS = pts + duration;
    return o;
}

class ApngGraphTest : public GraphTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The mean difference per channel between the newest frame and ffmpeg's frame n.
    double DifferenceFrom(const Oracle& o, size_t n) {
        if (o.frames.size() < (n + 1) * kFrameBytes) return 1e9;
        const auto* f = reinterpret_cast<const unsigned char*>(o.frames.data()) + n * kFrameBytes;
        double sum = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const test_media::Rgb p = renderer_->Pixel(x, y);
                const unsigned char* e = f + static_cast<size_t>(y * kWidth + x) * 3;
                sum += std::abs(p.r - e[0]) + std::abs(p.g - e[1]) + std::abs(p.b - e[2]);
            }
        return sum / (kWidth * kHeight * 3);
    }
};

TEST_P(ApngGraphTest, PlaysEveryFrameAtItsTime) {
    const std::string path = MakeAnimation(GetParam());
    const Oracle oracle = OracleOf(path);
    ASSERT_EQ(20 * kFrameBytes, oracle.frames.size());
    ASSERT_EQ(S_OK, AddSource(path));
    ASSERT_EQ(S_OK, Build(false));
    EXPECT_EQ(kWidth, renderer_->ConnectedFormat().width);
    EXPECT_EQ(kHeight, renderer_->ConnectedFormat().height);
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
    EXPECT_NEAR(oracle.durationS, static_cast<double>(duration) / kUnitsPerSecond, 0.001);

    ASSERT_EQ(S_OK, control_->Pause());
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    EXPECT_LE(DifferenceFrom(oracle, 0), 1.0);
    // A seek shows the frame on show at its time.
    renderer_->ResetCounts();
    ASSERT_EQ(S_OK, SeekTo(1'050'000 * 10));  // 1.05 s: frame 10
    ASSERT_TRUE(renderer_->WaitForFrames(1, 5000));
    EXPECT_LE(DifferenceFrom(oracle, 10), 1.0);

    ASSERT_EQ(S_OK, SeekTo(0));
    renderer_->ResetCounts();
    ASSERT_EQ(S_OK, control_->Run());
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 15000));
    EXPECT_LE(DifferenceFrom(oracle, 19), 1.0);
    // Every sample starts on a frame's time, in order (the frame shown while
    // paused may come again as the run starts), and the last frame came.
    const auto times = renderer_->SampleTimes();
    ASSERT_FALSE(times.empty());
    REFERENCE_TIME last = -1;
    for (const auto& [start, stop] : times) {
        EXPECT_EQ(0, start % 1'000'000) << start;
        EXPECT_GE(start, last);
        last = start;
    }
    EXPECT_EQ(19 * 1'000'000, times.back().first);
}

// The same bytes, named for an animation and for a still picture.
INSTANTIATE_TEST_SUITE_P(Names, ApngGraphTest, ::testing::Values("anim.apng", "anim.png"),
                         [](const auto& info) {
                             return std::string(info.param).find(".apng") != std::string::npos
                                        ? std::string("Apng")
                                        : std::string("Png");
                         });

// Damage: cut inside the first frame's data, nothing decodes and the file is
// refused or ends at once; cut halfway, the frames before the cut play.
TEST_F(GraphTest, DamagedAnimatedPngPlaysWhatDecodes) {
    const std::string whole = MakeAnimation("whole.apng");
    const std::string bytes = Output("cat \"" + whole + "\"");
    ASSERT_GT(bytes.size(), 200u);
    for (const double share : {0.5, 0.02}) {
        const std::string path = ApngDir() + "/cut.apng";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size() * share), f);
        std::fclose(f);
        ReleaseGraph();
        SetUp();
        ASSERT_EQ(S_OK, AddSource(path));
        const HRESULT built = Build(false);
        if (share < 0.1) {
            EXPECT_TRUE(FAILED(built)) << "a file with no whole frame";
            continue;
        }
        ASSERT_EQ(S_OK, built);
        ASSERT_EQ(S_OK, control_->Run());
        EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 15000));
        EXPECT_GE(renderer_->FramesDrawn(), 1);
    }
}

}  // namespace
