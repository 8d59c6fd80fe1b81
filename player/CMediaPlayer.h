// CMediaPlayer: the filter graph of one media texture channel and the playback
// commands on it.
//
// A player builds at most one graph in its life: the channel constructs a new
// player for every opening of media and deletes the old one. The graph is built
// by OpenMediaFile (a file or an URL, player/FileGraph.cpp) or by
// OpenCaptureDevice (a video-capture device, player/CaptureDevices.cpp); the
// rest of this class plays it: start, stop, pause, seek, rate, the played range
// and looping, enforced once per rendered frame by UpdatePlayback
// (player/CMediaPlayer.cpp). A new player is handed the channel's settings in
// one call, ApplySettings (ChannelSettings.h).
//
// Beside it in player/: CPlayerBuild.h (a player for a network URL built off
// the host's thread), IPlayerOwner.h (what the player needs of its owner),
// ChannelSettings.h (the settings value and the module's buffer sizes) and
// Messages.h (every text the module shows).
//
// Threads: every operation runs on the host's thread, the one on which the
// channel is called; the playback calls assert it (MT_ASSERT_ON_THREAD). The
// one exception: a player for a network source that the channel opens again
// is built on a thread of its own (CPlayerBuild: construction, SetNoSound,
// BuildOffHostThread and OpenMediaFile there, with COM initialised
// multithreaded), then handed to the host's thread, which takes it over
// (TakeOverOnThisThread); AbortOpening may come from the host's thread
// meanwhile, through csOpening_, the player's only lock. The graph's
// streaming threads enter only the texture renderer, never the player.
//
// COM: the constructor initialises COM on its thread (single-threaded
// apartment) and the destructor uninitialises it exactly when that
// initialisation succeeded (S_OK or S_FALSE), on the same thread. On a
// thread already in the multithreaded apartment (the build thread) the
// initialisation fails with RPC_E_CHANGED_MODE; such a player takes its
// share on the host's thread when the host takes it over
// (TakeOverOnThisThread).
//
// Time units: positions, durations and range bounds are milliseconds as 32-bit
// floats; SeekToPosition takes whole milliseconds; the graph counts 100 ns
// units (REFERENCE_TIME).
//
// Owner: the player reaches the channel that owns it only through
// IPlayerOwner (the texture hand-off and the host context).
//
// Messages: the graph builders report their failures through the owner's host
// context (ReportMessage, texts in Messages.h); nothing else in the player
// shows a message.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <dshow.h>
#include <qnetwork.h>
#include <Vantor.h>
#include <ThreadSafety.h>

#include "ChannelSettings.h"

struct IDirect3DDevice9;
struct IDirect3DTexture9;
class CTextureRenderer;
class IPlayerOwner;

class CMediaPlayer {
public:
    // Values of the playback status, the same numbers as the channel's
    // ePlayBackStatus.
    enum { kStatusPlaying = 0, kStatusPaused = 1, kStatusStopped = 2 };
    // The end position of media whose length is unknown (a live source, a
    // stream served without a length): the range has no end, only the end
    // of the stream (EC_COMPLETE) stops or loops. The channel's "unset".
    static constexpr float kNoEndPosition = kUnsetPosition;
    // Name buffers (a file name or URL to open, a device's friendly name):
    // 259 characters and the terminator.
    static constexpr int kNameBufferSize = kChannelFileNameSize;
    // Each cached device name is a block of this many bytes.
    static constexpr int kDeviceNameBlockSize = kChannelMediaURLSize;

    // Which of the channel's settings ApplySettings hands over.
    enum class SettingsPart {
        kForBuild,    // what the graph is built with: no-sound, the capture device
        kForPlaying,  // rate, play-on-load, looping, the range
        kAll,         // both, in that order
    };

    // Stopped, no graph, defaults of every setting; COM initialised on the
    // calling thread and the capture-device names cached.
    CMediaPlayer();
    // Stops and releases the graph, frees the device names.
    virtual ~CMediaPlayer();

    CMediaPlayer(const CMediaPlayer&) = delete;
    CMediaPlayer& operator=(const CMediaPlayer&) = delete;

    // --- Virtual operations, in the order of their slots -----------------

    // Hands the texture to the owner (IPlayerOwner::TakeTexture) and
    // refreshes the host context from it; nothing without an owner.
    virtual void SetTexturePointer(IDirect3DTexture9* pTexture);
    // Stores the owner; a non-null owner also gives its host context.
    virtual void SetOwnerChannel(IPlayerOwner* pOwner);
    // Stores the rate and hands it to the graph when there is one; the
    // graph's answer is not examined.
    virtual void SetPlaybackRate(float fRate);
    // The graph's rate; 1.0 without a graph.
    virtual float GetPlaybackRate();
    // The media's duration in ms; 0.0 without a graph.
    virtual float GetDuration();
    // Seeks to the start position, runs the graph, re-applies a rate other
    // than 1.0. E_FAIL without a graph or when the graph refuses to run;
    // the status then stays.
    virtual HRESULT StartPlayback();
    // Stops without rewinding. E_FAIL without a graph or on refusal.
    virtual HRESULT StopPlayback();
    // Pauses. E_FAIL without a graph or on refusal.
    virtual HRESULT PausePlayback();
    // With bClamp, a start beyond the end position becomes the end position.
    virtual void SetStartPosition(float fMilliseconds, bool bClamp);
    // With bClamp, an end beyond the duration becomes the duration (0.0
    // without a graph; no clamp on a graph whose duration is unknown).
    // kNoEndPosition: the range has no end.
    virtual void SetEndPosition(float fMilliseconds, bool bClamp);
    virtual float GetStartPosition();
    virtual float GetEndPosition();
    // The current position in ms; 0.0 without a graph.
    virtual float GetCurrentPosition();
    // The status records the last successful command; it is never read back
    // from the graph.
    virtual bool IsPlaying();
    virtual bool IsStopped();
    virtual bool IsPaused();
    virtual void SetLoopingEnabled(bool bEnabled);
    virtual bool GetIsLoopingEnabled();
    // Takes effect when the graph is built.
    virtual void SetNoSound(bool bNoSound);
    virtual bool GetIsNoSound();
    // Stored and reported only; the channel acts on its own copy.
    virtual void SetPlayLoad(bool bPlayLoad);
    virtual bool GetPlayLoad();

    // --- Non-virtual operations ------------------------------------------

    // The hand-over of the channel's settings to a new player, in this
    // order: kForBuild gives the no-sound flag and the capture device (when
    // one is chosen); kForPlaying the rate, play-on-load, looping and the
    // start and end positions when set (unclamped). Nothing is started.
    void ApplySettings(const ChannelSettings& settings, SettingsPart part);
    // The calling thread owns the player from now on: for a player built on
    // another thread (CPlayerBuild) and taken over by the host's. A player
    // that holds no share of COM (its thread was in the multithreaded
    // apartment) takes one on this thread, as a player made here would, so
    // that the player it replaces can go without COM's count on this thread
    // dropping to nothing while the graph lives.
    void TakeOverOnThisThread();

    // The renderer of the graph; null before a graph is built and after
    // ReleaseGraph.
    CTextureRenderer* GetTextureRenderer();
    // The cached video-capture device names, in enumeration order. A name
    // stays valid until the list is rebuilt or the player is destroyed.
    int GetCaptureDevicesCount();
    const char* GetCaptureDeviceName(int iIndex);
    // Stored without a check; -1 means none.
    void SelectCaptureDeviceByIndex(int iIndex);
    int GetSelectedCaptureDeviceIndex();
    // Rebuilds the device-name list; the list is empty after any failure.
    // E_FAIL when there is no enumerator or the category is empty.
    HRESULT CacheCaptureDeviceList();

    // Builds the graph for a media file or an URL (at most 259 characters
    // are used), with the texture renderer at its end, left stopped. Needs
    // the owner set (messages) and SetNoSound given.
    HRESULT OpenMediaFile(const char* pszPathOrURL, IDirect3DDevice9* pDevice);
    // Builds the graph for the selected capture device, left stopped.
    HRESULT OpenCaptureDevice(IDirect3DDevice9* pDevice);
    // Before OpenMediaFile, when it is to run on another thread than the
    // host's: the renderer is given the device's largest texture (asked on
    // the host's thread, CTextureRenderer::LargestTexture) instead of asking
    // the device itself, and makes its texture with the host's first frame.
    void BuildOffHostThread(UINT iMaxTextureWidth, UINT iMaxTextureHeight);
    // Any thread, while OpenMediaFile runs on another: asks the graph being
    // built to give up (IGraphBuilder::Abort), so that OpenMediaFile returns
    // soon with a failure; an OpenMediaFile that has not made its graph yet
    // fails with E_ABORT. The player is still to be deleted by its owner.
    void AbortOpening() EXCLUDES(csOpening_);
    // Binds the device at iIndex of the video-input enumeration to its
    // filter; the reference passes to the caller.
    HRESULT FindCaptureDevice(IBaseFilter** ppFilter, int iIndex);

    // Seeks to the position in ms, at most to the duration when that is
    // known; the stop position stays. A graph that can seek and is running
    // or paused is stopped for the seek and then runs or pauses again (the
    // rate re-applied), so the seek never flushes flowing streams.
    void SeekToPosition(ULONG ulMilliseconds);
    // As StartPlayback, but playing begins at the given position rather than
    // at the start position (the seek happens before the graph runs, so no
    // frame of another position is shown first).
    HRESULT PlayFrom(ULONG ulMilliseconds);
    // The graph can seek to an absolute position (false without a graph, and
    // for a live source).
    bool CanSeek();
    // The per-frame work: end of the range (loop or stop), rate, graph events.
    // A stream that aborted (EC_ERRORABORT) is stopped, so the status shows it.
    void UpdatePlayback();
    // Stops the graph and releases it, the capture graph builder too; the
    // renderer ends with it.
    void ReleaseGraph();
    // ReleaseGraph, then the player forgets its owner.
    void CloseMedia();

    // --- The end or the loss of the source, for the channel's reopening --
    // True once the graph has failed while it played (EC_ERRORABORT: the
    // player stopped, the last picture stays), or once a stream that cannot
    // seek has ended while looping: only a new opening can go on.
    bool GetIsReopenWanted() const { return bReopenWanted_; }
    // The reopening is wanted because the graph failed while it played (the
    // source was lost), not because a stream ended.
    bool GetIsSourceLost() const { return bReopenWanted_ && bSourceFailed_; }
    // Whether the channel should report the source as lost now: true once,
    // at the first call after the source failed (EC_ERRORABORT) or, for a
    // source that ended, after the first reopening that failed
    // (bReopenFailed), so that the source is named once per outage.
    bool TakeLossReport(bool bReopenFailed);
    // While the graph waits for a network source to refill its buffer
    // (between EC_BUFFERING_DATA TRUE and FALSE), how full it is, 0 to 100
    // (IAMNetworkStatus, 0 when the graph does not tell); -1 otherwise.
    LONG GetBufferingPercent();

protected:
    // Shows a message through the owner's host context; silent (false) when
    // the player has no host context yet.
    bool ReportMessage(const char* pszText) const;
    // After the graph's failure message: the reason, for a failure that the
    // user can act on and the fixed texts do not tell (an https server whose
    // certificate is not trusted).
    void ReportNetworkFailure(HRESULT hr) const;
    // Whether the texture renderer's input pin has been connected.
    bool RendererConnected() const;
    // Reacts to the end of the range or of the stream: back to the start
    // when looping, else stop.
    void OnEndReached();
    // The start position as the whole milliseconds that a seek takes:
    // negative starts count as 0, huge ones as the largest count.
    ULONG StartPositionForSeek() const;
    // Frees every name block and empties the list.
    void FreeCaptureDeviceNames();
    // The graph's duration in 100 ns units, when it knows one: false without
    // a graph, when the graph cannot tell, or for a duration of 0.
    bool QueryKnownDuration(LONGLONG* pllDuration);
    // What a newly built graph's range ends at: its duration in ms, or
    // kNoEndPosition when that is unknown.
    float EndOfMedia();
    // --- OpenMediaFile's steps (FileGraph.cpp), each returning at once with
    //     its failure; what was stored stays until ReleaseGraph ---
    // The source's video pin and the layout its name stands for.
    enum class SourceLayout { kOutput, kRaw, kStream };
    // The filter graph manager (pGraphBuilder_).
    HRESULT CreateGraphManager();
    // The texture renderer with the host's device, held and in the graph.
    HRESULT AddTextureRenderer(IDirect3DDevice9* pDevice);
    // The source filter for the name (converted to UTF-16 whole).
    HRESULT AddSource(const char* pszPathOrURL, CComPtr<IBaseFilter>& pSource);
    // The source's video pin, by layout ("Output", "Raw Video 1", "Stream 2").
    HRESULT FindVideoPin(IBaseFilter* pSource, CComPtr<IPin>& pVideoPin, SourceLayout& layout);
    // Without sound: the video pin into the renderer's "In" alone.
    HRESULT ConnectVideoOnly(IPin* pVideoPin);
    // With sound: the video pin rendered, then the layout's sound pin if any.
    HRESULT RenderVideoAndSound(IBaseFilter* pSource, IPin* pVideoPin, SourceLayout layout);
    // The control interfaces of a built graph (their results not examined on
    // their own), positions in 100 ns units; E_FAIL without IMediaSeeking.
    // File and capture graphs alike.
    HRESULT QueryControlInterfaces();

    // Seeks to ulMilliseconds and runs the graph (StartPlayback's work).
    HRESULT RunFrom(ULONG ulMilliseconds);
    // Stops a graph that can seek and is running or paused, so that a seek
    // finds its streams at rest; gives the state it was in (State_Stopped
    // when it was not stopped here: already stopped, live, no answer, or
    // the stop was refused).
    OAFilterState StopForSeek();
    // The seek itself (SetPositions), at most to a known duration; the stop
    // position stays. Called with the graph stopped, or where StopForSeek
    // could not stop it.
    // Gives the position sought (100 ns units).
    LONGLONG SeekStoppedGraph(ULONG ulMilliseconds);
    // SeekToPosition's work: a graph that was running, or waiting for its
    // cue to run, plays on from the position once it is cued (CueThenRun);
    // one that was paused pauses again. For a loop's next pass (bLoopPass)
    // a running graph runs again at once, from *pRunAt of its clock when
    // given (RunGraph), so that the passes keep to the clock.
    void SeekAndRestore(ULONG ulMilliseconds, bool bLoopPass, const REFERENCE_TIME* pRunAt);
    // Starts the graph playing llFrom (100 ns units, where it has been
    // sought) without waiting on the host's thread: pauses it, so that its
    // filters cue the frame at the position, and runs it once they have
    // (RunWhenCued), at once when they already have. Else the failure of
    // the pause (or of the run that came at once).
    HRESULT CueThenRun(LONGLONG llFrom);
    // While a start waits for the cue: runs the graph once it is cued (its
    // state is no longer under way), or after kCueWaitLimitMs however far
    // it got. Nothing otherwise.
    void RunWhenCued();
    // A graph that has not cued by then (a network source still filling its
    // buffer, a decoder that holds its first frame) runs anyway: the clock
    // waits for no frame then, as before the cue wait.
    static constexpr DWORD kCueWaitLimitMs = 2000;
    // Runs the graph, which plays llFrom (100 ns units) at the time the run
    // starts. With a clock, through IMediaFilter::Run with a start time of
    // the player's own: *pRunAt when given and near the clock's time now
    // (kMaxPassLagUnits), else now; the start is kept for NextPassStart.
    // Else IMediaControl::Run.
    HRESULT RunGraph(LONGLONG llFrom, const REFERENCE_TIME* pRunAt);
    // The clock time at which a loop's next pass starts: where the pass
    // playing now ends, when the player started it at a time of its own at
    // the rate still in force and the range's end is known.
    bool NextPassStart(REFERENCE_TIME* pStart);
    // The graph's current position (IMediaSeeking), 100 ns units; false
    // (and 0) when it does not answer.
    bool GraphPosition(LONGLONG* pllPosition);
    // The graph's position as the player reports it: never past where the
    // clock lets a run of the player's own (RunGraph) have got -- where it
    // ran from plus the clock's time since, at the rate -- and, paused from
    // such a run, where it stood then. The platform counts its position from
    // a run start of its own, not the one it was given: under Wine from the
    // clock's zero after a run from a cued pause, and from before its
    // filters start after a run from rest. A graph that holds back (a
    // network source refilling its buffer) stays behind that bound, and its
    // own answer holds.
    LONGLONG HeldToTheClock(LONGLONG llGraph);
    // A loop's pass due further than this from the clock's time now (the
    // host was held up) starts now instead, rather than dropping what is
    // late or waiting.
    static constexpr REFERENCE_TIME kMaxPassLagUnits = 250 * 10000;  // 250 ms
    // Whether the position (100 ns units) ends the played range: at or past
    // its end, except that a range ending at the media's end waits for the
    // stream's end, up to kEndOfMediaGraceMs past it (see the definition).
    bool PositionEndsRange(LONGLONG llCurrent);
    static constexpr DWORD kEndOfMediaGraceMs = 1000;

    // --- Graph interfaces: released in ReleaseGraph and the destructor ---
    CComPtr<IGraphBuilder> pGraphBuilder_;
    CComPtr<IMediaControl> pMediaControl_;
    CComPtr<IMediaSeeking> pMediaSeeking_;    // TIME_FORMAT_MEDIA_TIME
    CComPtr<IMediaPosition> pMediaPosition_;  // rate
    CComPtr<IMediaEvent> pMediaEvent_;
    CComPtr<IBaseFilter> pRendererFilter_;                 // file and URL graphs only
    CComPtr<ICaptureGraphBuilder2> pCaptureGraphBuilder_;  // capture graphs only
    CComPtr<IAMNetworkStatus> pNetworkStatus_;             // when the graph has one
    CTextureRenderer* pCTR_;                               // not owning: lives with the graph

    // --- Playback state ----------------------------------------------------
    float fStartPosition_;  // ms
    float fEndPosition_;    // ms
    LONG iPlaybackStatus_;  // kStatusPlaying, kStatusPaused, kStatusStopped
    // Each item a separately allocated block of kDeviceNameBlockSize bytes
    // holding a NUL-terminated name; owned by the player.
    Zel_List lstCaptureDevices_;
    LONG iCaptureDeviceIndex_;
    bool bLoopingEnabled_;
    bool bNoSound_;
    bool bPlayLoad_;
    bool bStreamPinSource_;  // source opened through "Stream 2": UpdatePlayback leaves it alone
    IPlayerOwner* pOwner_;   // not owning
    Zel_HostContext* pHostContext_;  // not owning: the owner's
    float fPlaybackRate_;

    // --- When the pass playing now started (RunGraph, NextPassStart) -----
    // A loop's passes follow each other on the graph's clock: the platform's
    // own Run starts its filters some time after it is called, which each
    // pass of a loop would otherwise add to its length.
    bool bRunStartKnown_ = false;
    REFERENCE_TIME rtRunStart_ = 0;       // the graph clock's time of llRunFrom_
    LONGLONG llRunFrom_ = 0;              // 100 ns
    CComPtr<IReferenceClock> pRunClock_;  // the clock of that run
    // Paused from a run whose start was known: the position then.
    bool bPausedAtKnown_ = false;
    LONGLONG llPausedAt_ = 0;  // 100 ns

    // --- A start waiting for the graph to cue (CueThenRun, RunWhenCued) ---
    // Run from rest, the platform's graph starts its clock when Run is
    // called, before its filters have a frame: the picture then trails the
    // position by the time the first frame takes (0.2 to 0.3 s under Wine).
    // Until the run, the position is the one the start sought.
    bool bRunWhenCued_ = false;
    LONGLONG llCueFrom_ = 0;      // 100 ns
    DWORD dwCueWaitStarted_ = 0;  // GetTickCount when the pause was asked

    // --- The end of a range that ends at the media's end (PositionEndsRange)
    bool bWaitingForStreamEnd_ = false;
    DWORD dwStreamEndWaitStarted_ = 0;  // GetTickCount when the position got there

    // --- The source's end or loss (see GetIsReopenWanted) -----------------
    bool bReopenWanted_ = false;
    bool bSourceFailed_ = false;  // EC_ERRORABORT while playing
    bool bLossReported_ = false;
    bool bBuffering_ = false;  // EC_BUFFERING_DATA TRUE came last

    // --- A build on another thread (BuildOffHostThread, AbortOpening) -----
    bool bBuildOffHostThread_ = false;
    UINT iMaxTextureWidth_ = 0;
    UINT iMaxTextureHeight_ = 0;
    // The graph that OpenMediaFile is building, for AbortOpening on another
    // thread (one reference while it builds), and whether it was given up.
    CMutex csOpening_;
    IGraphBuilder* pOpeningGraph_ GUARDED_BY(csOpening_) = nullptr;
    bool bOpeningAborted_ GUARDED_BY(csOpening_) = false;
    // OpenMediaFile's: makes the graph reachable by AbortOpening (false when
    // the opening was aborted already), and unreachable again.
    bool PublishOpeningGraph() EXCLUDES(csOpening_);
    void WithdrawOpeningGraph() EXCLUDES(csOpening_);

    // --- Threads and COM ----------------------------------------------------
    // The thread the playback calls come from: the constructing one, or the
    // one that took the player over.
    CThreadChecker hostThread_;
    // The constructor's CoInitialize succeeded (S_OK or S_FALSE) on the
    // constructing thread, whose checker this is: the destructor undoes it
    // there.
    bool bComInitialised_ = false;
    CThreadChecker comThread_;
};
