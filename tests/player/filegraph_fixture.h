// What the file-graph tests of the player share: a player that reaches the
// host context and its graph, a software Direct3D device for the renderer,
// the message recorder, and the live COM object count checked at the end.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <standin/com_standin.h>
#include <standin/host_standin.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "player/CMediaPlayer.h"
#include "player/Messages.h"
#include "renderer/CTextureRenderer.h"
#include "tests/support/TestDevice.h"
#include "tests/support/Wait.h"

namespace filegraph_test {

// Reaches what the channel gives the player (its host context) and what the
// tests look at (the graph, the stream-pin flag).
class TestPlayer : public CMediaPlayer {
public:
    TestPlayer() { pHostContext_ = Zel_HostContext::GetCurrent(); }
    IGraphBuilder* Graph() const { return pGraphBuilder_; }
    bool StreamPinSource() const { return bStreamPinSource_; }
    bool HasControl() const { return pMediaControl_ != nullptr; }
};

inline std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const HostDebugRecord& r : HostDebugMessages()) texts.push_back(r.text);
    return texts;
}

using test_support::WaitFor;

class FileGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        HostSetDebugLogToStderr(false);
        HostClearDebugMessages();
        liveAtStart_ = StandInLiveObjectCount();
        device_ = test_support::CreateTestDevice(&d3d_);
        ASSERT_NE(nullptr, device_);
    }
    void TearDown() override {
        DestroyPlayers();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        EXPECT_EQ(liveAtStart_, StandInLiveObjectCount()) << "a COM object was not released";
    }

    // Players made by the test are deleted before the count is checked.
    TestPlayer& NewPlayer() {
        players_.push_back(new TestPlayer());
        return *players_.back();
    }
    void DestroyPlayers() {
        for (TestPlayer* p : players_) delete p;
        players_.clear();
    }

    LONG liveAtStart_ = 0;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::vector<TestPlayer*> players_;
};

}  // namespace filegraph_test
