// FakeGraph: a filter graph manager that stands in for CLSID_FilterGraph, for
// tests of code that builds graphs (the player's OpenMediaFile, the channel's
// opening and upload). While a FakeGraphRegistration lives, CoCreateInstance
// of CLSID_FilterGraph makes a fake graph (CoRegisterClassObject takes
// precedence over libquartz.so).
//
// A fake graph
//  - gives, for AddSourceFilter, a source whose pins are the names the test
//    chose (FindPin finds exactly those);
//  - on Render or Connect of a video pin ("Output", "Raw Video 1",
//    "Stream 2"), connects the renderer in the graph (the first filter added)
//    with the chosen video type, through a real IPin::ReceiveConnection: the
//    renderer's CheckMediaType and SetMediaType run as with a real graph;
//  - answers control, seeking, position and event calls from the settings,
//    passing Run / Pause / Stop on to its filters (no clock: the renderer
//    draws a sample as soon as it gets it while running);
//  - records every call it receives, in order, as short texts (see Calls);
//  - lets the test push frames and the end of the stream into the connected
//    renderer, and queue events for GetEvent.
//
// Threads: the graph's methods on the caller's thread; PushFrame and
// PushEndOfStream on the test's thread, acting as the streaming thread
// (push while the graph runs: a paused renderer holds Receive until Run).
// Settings, calls and events are guarded by one lock.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

namespace fake_graph {

struct FakeGraphConfig {
    // The source's pin names. Empty: no pin at all.
    std::vector<std::u16string> sourcePins = {OLESTR("Output")};
    // Results of the graph's calls (a failure is returned as is).
    HRESULT createResult = S_OK;  // the class factory's CreateInstance
    HRESULT addFilterResult = S_OK;
    HRESULT addSourceFilterResult = S_OK;
    HRESULT renderResult = S_OK;       // Render of the video pin
    HRESULT renderSoundResult = S_OK;  // Render of any other pin
    HRESULT connectResult = S_OK;
    HRESULT runResult = S_OK;
    HRESULT pauseResult = S_OK;
    HRESULT stopWhenReadyResult = S_OK;
    // As the real platform may: StopWhenReady finishes on a thread of its
    // own, which holds a reference to the graph for this long (0: none).
    DWORD stopWhenReadyHoldMs = 0;
    // QueryInterface answers IMediaSeeking (without it the time format cannot
    // be set).
    bool offerSeeking = true;
    // The video type offered to the renderer; no connection when width is 0.
    LONG videoWidth = 320;
    LONG videoHeight = 240;  // biHeight: positive for bottom-up rows
    GUID videoSubtype = MEDIASUBTYPE_RGB24;
    // Seeking answers (100 ns units).
    LONGLONG duration = 60 * 10000000LL;
    LONGLONG current = 0;
};

class FakeGraphRegistration {
public:
    explicit FakeGraphRegistration(FakeGraphConfig config = {});
    ~FakeGraphRegistration();  // revokes; graphs still alive keep working
    FakeGraphRegistration(const FakeGraphRegistration&) = delete;
    FakeGraphRegistration& operator=(const FakeGraphRegistration&) = delete;

    bool ok() const;
    // Settings for graphs made from now on, and for the current one where it
    // reads them later (results, positions).
    void Configure(const FakeGraphConfig& config);
    FakeGraphConfig Config() const;

    // Every call the graphs received, oldest first, e.g. "AddFilter
    // TEXTURERENDERER", "AddSourceFilter /a/clip.mp4 SOURCE", "FindPin Output",
    // "Render Raw Audio 0", "Connect Output In", "QueryInterface
    // IMediaControl", "SetTimeFormat", "Run", "StopWhenReady", "Stop",
    // "SetPositions 10000000", "put_Rate 2", "FreeEventParams 1". Polls
    // (GetCurrentPosition, GetPositions, GetDuration, GetEvent without an
    // event) are not recorded.
    std::vector<std::string> Calls() const;
    void ClearCalls();
    int GraphsCreated() const;
    // Fake graphs alive now.
    int GraphsAlive() const;
    // Whether the last graph connected its renderer.
    bool RendererConnected() const;

    // --- into the renderer of the last graph (streaming side) ---
    // One frame: rows of (width x 3 + 3) & ~3 bytes, bottom row first, as
    // the connection's type says. The renderer's result.
    HRESULT PushFrame(const BYTE* data, LONG size);
    HRESULT PushEndOfStream();

    // --- what the graph answers ---
    void QueueEvent(LONG code, LONG_PTR param1 = 0, LONG_PTR param2 = 0);
    void SetCurrentPosition(LONGLONG current);

    struct State;

private:
    std::shared_ptr<State> state_;
    DWORD cookie_ = 0;
    bool registered_ = false;
};

}  // namespace fake_graph
