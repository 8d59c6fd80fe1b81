// The message for a failed source filter is shown once per process: the flag
// is process-wide, so this runs in a process of its own.
#include <string>
#include <vector>

#include "FakeGraph.h"
#include "filegraph_fixture.h"

namespace {

using filegraph_test::FileGraphTest;
using filegraph_test::Messages;

TEST_F(FileGraphTest, TheSourceFilterMessageIsShownOncePerProcess) {
    const std::vector<std::string> once = {mt_text::kSourceNotAdded};
    // What the system's file source answers for a file in a missing folder.
    const HRESULT kNoFolder = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    {
        // A player without a host context shows nothing, and so does not use
        // up the process's one showing.
        CMediaPlayer silent;
        EXPECT_EQ(kNoFolder, silent.OpenMediaFile("/no/such/unseen.mp4", device_));
        EXPECT_TRUE(Messages().empty());
    }
    // The real graph manager: a missing file fails at AddSourceFilter.
    EXPECT_EQ(kNoFolder, NewPlayer().OpenMediaFile("/no/such/clip.mp4", device_));
    EXPECT_EQ(once, Messages());
    EXPECT_EQ(kNoFolder, NewPlayer().OpenMediaFile("/no/such/other.mp4", device_));
    EXPECT_EQ(once, Messages()) << "a second player in the same process";
    {
        // Another graph manager, another failure code: still no message.
        fake_graph::FakeGraphConfig config;
        config.addSourceFilterResult = E_OUTOFMEMORY;
        fake_graph::FakeGraphRegistration graph(config);
        ASSERT_TRUE(graph.ok());
        EXPECT_EQ(E_OUTOFMEMORY, NewPlayer().OpenMediaFile("/media/clip.avi", device_));
    }
    EXPECT_EQ(once, Messages());
    // Other failures still report themselves.
    EXPECT_EQ(VFW_E_UNKNOWN_FILE_TYPE, NewPlayer().OpenMediaFile("/tmp", device_));
    EXPECT_EQ(once, Messages());
    EXPECT_EQ(E_INVALIDARG, NewPlayer().OpenMediaFile("udp://127.0.0.1:5004", device_));
    EXPECT_EQ(once, Messages());
}

}  // namespace
