// AddSourceFilter: which names give a source, which are refused and how, and
// the source filter's pin.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "graph_fixture.h"

namespace {

// Each case pairs a name with the exact HRESULT AddSourceFilter must return for it. SourceNameTest
// expands the name, passes it on as a wide string and compares for equality, so a refusal with a
// different error code fails just as a wrongly accepted name does.
struct NameCase {
    std::string name;  // "{clip}" stands for an existing clip's path
    HRESULT expected;
    const char* why;
};

// Replaces the first "{clip}" and returns other names unchanged. The placeholder is resolved while
// a test runs, so building the parameter list does not call PathOf, which may first have to make
// the clip.
std::string Expand(std::string name) {
    const std::string clip = test_media::PathOf(test_media::Clip::Mp4H264Aac);
    const size_t at = name.find("{clip}");
    // 6 is the length of "{clip}"; the two must change together.
    if (at != std::string::npos) name.replace(at, 6, clip);
    return name;
}

class SourceNameTest : public GraphTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SourceNameTest, AddSourceFilter) {
    const NameCase& c = GetParam();
    CComPtr<IBaseFilter> source;
    const HRESULT hr =
        graph_->AddSourceFilter(Wide(Expand(c.name)).c_str(), OLESTR("SOURCE"), &source);
    EXPECT_EQ(c.expected, hr) << c.name << ": " << c.why;
    // Success must hand out a filter and failure must leave the pointer null.
    EXPECT_EQ(SUCCEEDED(hr), source != nullptr);
    // Nothing is opened yet: a refused or an accepted name alike leaves no
    // pipeline behind.
    EXPECT_EQ(0, StandInGraphElementCount(graph_, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SourceNameTest,
    ::testing::Values(
        NameCase{"{clip}", S_OK, "an absolute path"}, NameCase{"file://{clip}", S_OK, "a file URL"},
        NameCase{"http://127.0.0.1:9/clip.mp4", S_OK, "http: nothing is fetched yet"},
        NameCase{"HTTPS://127.0.0.1:9/clip.mp4", S_OK, "schemes are case-insensitive"},
        NameCase{"rtsp://127.0.0.1:9/stream", S_OK, "rtsp"},
        NameCase{"/no/such/dir/clip.mp4", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                 "a missing folder fails at once"},
        NameCase{"/tmp/no-such-clip.mp4", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                 "a missing file too"},
        NameCase{"file:///no/such/clip.mp4", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                 "a missing file URL too"},
        NameCase{"/tmp", VFW_E_UNKNOWN_FILE_TYPE, "a directory is no media"},
        NameCase{"/dev/zero", VFW_E_UNKNOWN_FILE_TYPE, "a device would never end"},
        NameCase{"file:///dev/stdin", VFW_E_UNKNOWN_FILE_TYPE, "nor may a descriptor be read"},
        NameCase{"fd://0", E_INVALIDARG, "a descriptor"},
        NameCase{"udp://127.0.0.1:5004", E_INVALIDARG, "would listen on a port"},
        NameCase{"tcp://127.0.0.1:5004", E_INVALIDARG, "not served"},
        NameCase{"srt://127.0.0.1:5004?mode=listener", E_INVALIDARG, "would listen"},
        NameCase{"rtmp://127.0.0.1/live", E_INVALIDARG, "not served"},
        NameCase{"appsrc://", E_INVALIDARG, "an application source"},
        NameCase{"data:video/mp4;base64,AAAA", E_INVALIDARG, "inline data"},
        NameCase{"http://", E_INVALIDARG, "an URL without a host"},
        NameCase{"", E_INVALIDARG, "empty"}));

TEST_F(GraphTest, BackslashesSeparateLocalPathsToo) {
    std::string path = test_media::PathOf(test_media::Clip::Mp4H264Aac);
    // With the line after the loop, "/a/b.mp4" becomes "\a\b.mp4" and then "/a\b.mp4": the name
    // still begins as an absolute path, and the later separators are backslashes.
    for (char& c : path)
        if (c == '/') c = '\\';
    path[0] = '/';
    EXPECT_EQ(S_OK, AddSource(path));
}

TEST_F(GraphTest, RelativePathsStartAtTheCurrentDirectory) {
    // Made first: this test may be the first of the build to need the clip.
    test_media::PathOf(test_media::Clip::Mp4H264Aac);
    const std::string dir = test_media::MediaDirectory();
    char previous[4096];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(dir.c_str()));
    // The working directory belongs to the whole process, so the result is kept and checked after
    // the old directory is back. Build then runs from there, where the bare file name no longer
    // leads to the clip unless it was resolved when added.
    const HRESULT hr = AddSource(test_media::InfoOf(test_media::Clip::Mp4H264Aac).fileName);
    ASSERT_EQ(0, ::chdir(previous));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(S_OK, Build(/*withSound=*/false)) << "the path was made absolute when added";
}

// A pipe is refused before anything would block reading it.
TEST_F(GraphTest, APipeIsRefused) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/graph-fifo-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(dir));
    const std::string fifo = std::string(dir) + "/fifo";
    ::unlink(fifo.c_str());
    // Nobody opens the pipe for writing, so a blocking open for reading would wait without end: a
    // regression here may show as a hang instead of a wrong code.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    CComPtr<IBaseFilter> source;
    EXPECT_EQ(VFW_E_UNKNOWN_FILE_TYPE,
              graph_->AddSourceFilter(Wide(fifo).c_str(), OLESTR("SOURCE"), &source));
    ::unlink(fifo.c_str());
    ::rmdir(dir);
}

// The source shows one pin, "Output"; the names of other source layouts are
// not found.
TEST_F(GraphTest, TheSourceHasOneOutputPin) {
    ASSERT_EQ(S_OK, AddSource(test_media::PathOf(test_media::Clip::Mp4H264Aac)));
    // Starts at the opposite value, so a call that succeeds without writing the direction is
    // noticed.
    PIN_DIRECTION dir = PINDIR_INPUT;
    EXPECT_EQ(S_OK, output_->QueryDirection(&dir));
    EXPECT_EQ(PINDIR_OUTPUT, dir);
    for (const WCHAR* name : {OLESTR("Raw Video 1"), OLESTR("Raw Audio 0"), OLESTR("Stream 1"),
                              OLESTR("Stream 2"), OLESTR("In")}) {
        CComPtr<IPin> pin;
        EXPECT_EQ(VFW_E_NOT_FOUND, source_->FindPin(name, &pin));
        EXPECT_EQ(nullptr, pin.p);
    }
    FILTER_INFO info{};
    ASSERT_EQ(S_OK, source_->QueryFilterInfo(&info));
    EXPECT_EQ(std::u16string(OLESTR("SOURCE")), std::u16string(info.achName));
    EXPECT_EQ(static_cast<IFilterGraph*>(graph_.p), info.pGraph);
    // QueryFilterInfo hands out the graph with a reference of its own, which the caller gives
    // back.
    if (info.pGraph) info.pGraph->Release();
    CComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, source_->EnumPins(&pins));
    IPin* got[2] = {};
    ULONG fetched = 0;
    // Asks for two pins where one exists: S_FALSE with a count of 1 shows both that the pin is
    // there and that no second one follows.
    EXPECT_EQ(S_FALSE, pins->Next(2, got, &fetched));
    EXPECT_EQ(1u, fetched);
    for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
}

}  // namespace
