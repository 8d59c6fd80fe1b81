// GraphTest: the real graph manager (CoCreateInstance of CLSID_FilterGraph,
// served by libquartz.so through the COM runtime) with a RecordingRenderer
// added as "TEXTURERENDERER", and the live COM object count checked back at
// its start once the test has released everything.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <dshow.h>
#include <standin/com_standin.h>
#include <standin/quartz_standin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <MediaTime.h>

#include "TestMedia.h"
#include "graph_recorder.h"

// Runs each test against one graph, from opening a source to the leak check. AddSource fills
// source_ and output_, Build then joins output_ to the renderer, and Open chains the two for a
// local clip. control_, seeking_, event_ and position_ are further interfaces of the same graph_,
// so each holds a reference that ReleaseGraph must give back before the object count is compared.
inline std::u16string Wide(const std::string& text) {
    std::u16string out;
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return out;
    // With a length of -1 the count includes the terminating null: "abc" gives n = 4, room for the
    // second call to write it, and the last resize cuts the string back to 3.
    out.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        liveAtStart_ = StandInLiveObjectCount();
        ASSERT_EQ(S_OK, graph_.CoCreateInstance(CLSID_FilterGraph, IID_IGraphBuilder, nullptr,
                                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER));
        renderer_ = RecordingRenderer::Create();
        ASSERT_EQ(S_OK, graph_->AddFilter(renderer_->Filter(), OLESTR("TEXTURERENDERER")));
        ASSERT_EQ(S_OK,
                  graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
        ASSERT_EQ(S_OK,
                  graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_)));
        ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&event_)));
        ASSERT_EQ(S_OK,
                  graph_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position_)));
    }

    void TearDown() override {
        ReleaseGraph();
        EXPECT_EQ(liveAtStart_, StandInLiveObjectCount()) << "a COM object was not released";
    }

    // A test may call this early: the pointers end up null, so the call from TearDown then does
    // nothing. A new COM pointer member must be released here too, because member destructors run
    // only after TearDown has compared the counts.
    void ReleaseGraph() {
        // The null checks matter because TearDown also runs when an ASSERT in SetUp failed part
        // way.
        if (control_) control_->Stop();
        source_.Release();
        output_.Release();
        control_.Release();
        seeking_.Release();
        event_.Release();
        position_.Release();
        graph_.Release();
        if (renderer_) {
            renderer_->Release();
            renderer_ = nullptr;
        }
    }

    // Adds the source for name and finds its "Output" pin.
    HRESULT AddSource(const std::string& name) {
        const HRESULT hr = graph_->AddSourceFilter(Wide(name).c_str(), OLESTR("SOURCE"), &source_);
        if (FAILED(hr)) return hr;
        return source_->FindPin(OLESTR("Output"), &output_);
    }

    // Sound on: Render the source's pin; sound off: Connect it to "In".
    HRESULT Build(bool withSound) {
        if (withSound) return graph_->Render(output_);
        CComPtr<IPin> in;
        const HRESULT hr = renderer_->Filter()->FindPin(OLESTR("In"), &in);
        if (FAILED(hr)) return hr;
        return graph_->Connect(output_, in);
    }

    HRESULT Open(test_media::Clip clip, bool withSound) {
        const std::string path = test_media::PathOf(clip);
        // An empty path means there is no clip to open, and the graph is left untouched.
        if (path.empty()) return E_FAIL;
        const HRESULT hr = AddSource(path);
        if (FAILED(hr)) return hr;
        return Build(withSound);
    }

    LONG AudioElements() { return StandInGraphElementCount(graph_, "Audio"); }

    LONGLONG Position() {
        // Stays -1 if the call fails without writing a position.
        LONGLONG current = -1;
        seeking_->GetCurrentPosition(&current);
        return current;
    }

    HRESULT SeekTo(LONGLONG units) {
        // units is a by-value copy, so the caller's value cannot change. The stop position is left
        // alone, which is why its pointer may be null.
        return seeking_->SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning);
    }

    // Polls the event queue (0 ms time-outs, as the player does) until code
    // arrives, at most ms milliseconds.
    bool WaitForEvent(LONG code, int ms, LONG_PTR* param1 = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The deadline is checked only between drains of the queue; with ms = 0 the queue is never
        // read.
        while (std::chrono::steady_clock::now() < deadline) {
            LONG c = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Events other than code are consumed and lost, so a later wait cannot find one that
            // arrived during this one.
            while (SUCCEEDED(event_->GetEvent(&c, &p1, &p2, 0))) {
                event_->FreeEventParams(c, p1, p2);
                if (c == code) {
                    // The parameters are already freed here: use the value as a number, not as a
                    // pointer to event data.
                    if (param1) *param1 = p1;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    LONG liveAtStart_ = 0;
    CComPtr<IGraphBuilder> graph_;
    CComPtr<IMediaControl> control_;
    CComPtr<IMediaSeeking> seeking_;
    CComPtr<IMediaEvent> event_;
    CComPtr<IMediaPosition> position_;
    // A raw pointer, so its reference is given back by hand in ReleaseGraph.
    RecordingRenderer* renderer_ = nullptr;
    CComPtr<IBaseFilter> source_;
    CComPtr<IPin> output_;
};
