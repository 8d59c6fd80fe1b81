// CPlayerBuild: a media player for a network URL, built on a thread of its
// own, so that the host's thread never waits on the network while a lost
// source is opened again: connecting, the server's answer and the first
// frame's type (up to the graph's build time-out for a server that accepts
// and never answers) all happen there. The host's thread polls IsDone once
// per frame and takes the player over when it is.
//
// Threads:
// - The host's thread: the constructor, Start, IsDone, TakePlayer and the
//   destructor. Start hands the device over without using it; the caller
//   asks the device's largest texture on the host's thread beforehand.
// - The build thread (Run): initialises COM multithreaded, makes the player
//   and builds its graph. The renderer never calls the device there (see
//   CTextureRenderer::SetDeviceForBuildElsewhere). Nothing of the channel is
//   touched: the player has no owner while it is built.
// - Hand-off: the build thread writes hr_ and then stores done_ (release);
//   the host reads hr_ only after loading done_ as true (acquire). The
//   player being built, and whether the build is given up, are csPlayer_'s;
//   it is held only for a pointer and a flag (and for IGraphBuilder::Abort,
//   which only asks). TakePlayer rebinds the player to the host's thread
//   (CMediaPlayer::TakeOverOnThisThread), whose playback calls it asserts.
//
// COM, and how the host's thread uses a graph made here, on Windows: the
// build thread is in the multithreaded apartment (MTA), the host's thread in
// a single-threaded one (STA). The graph is handed over as raw interface
// pointers, unmarshalled. That is sound for this graph: the filter graph
// manager (CLSID_FilterGraph) is an in-process class registered "Both", so
// CoCreateInstance gives the object itself, never a proxy, in whichever
// apartment asks; it serialises its callers itself and does its state
// changes on a worker thread of its own, and the filters in it (the source,
// the decoders, our texture renderer) are called by the graph's own threads
// whatever apartment the caller is in. The module uses nothing of the graph
// that is bound to an apartment (no window notification, no connection
// point: events are polled with a 0 ms time-out). The build thread keeps its
// apartment, the one the graph was made in, until the player is taken over
// or given up (Run waits for that before CoUninitialize), so the graph never
// exists without the apartment it came from while the build holds it; from
// the hand-over on, the host's thread keeps COM initialised (the channel's
// player always holds its own initialisation), so the libraries of the
// graph stay loaded. A build given up is torn down on the build thread, in
// its own apartment. The player made here holds no share of COM (its
// CoInitialize meets the MTA and fails); TakePlayer gives it one on the
// host's thread (CMediaPlayer::TakeOverOnThisThread) before the build thread
// gives its own back and before the channel deletes the player it replaces,
// so COM's count on neither thread drops to nothing while the graph lives.
// The Linux stand-in is free-threaded: the same hand-off holds there without
// conditions.
//
// The destructor gives a build in flight up (IGraphBuilder::Abort through the
// player), waits for the thread and sees whatever player was built and not
// taken deleted: nothing outlives it.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <ThreadSafety.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "ChannelSettings.h"

class CMediaPlayer;

class CPlayerBuild {
public:
    // The longest URL kept, with its terminator: the channel's URL buffer.
    static constexpr int kNameSize = kChannelMediaURLSize;

    CPlayerBuild() = default;
    ~CPlayerBuild();
    CPlayerBuild(const CPlayerBuild&) = delete;
    CPlayerBuild& operator=(const CPlayerBuild&) = delete;

    // Starts building a player for pszUrl (at most kNameSize - 1 bytes are
    // kept) with the sound setting, for the device whose largest texture is
    // iMaxWidth x iMaxHeight (0: not known). False when no thread could be
    // started; the build is then done and failed.
    bool Start(const char* pszUrl, bool bNoSound, IDirect3DDevice9* pDevice, UINT iMaxWidth,
               UINT iMaxHeight);
    // The build thread has finished building (or never started).
    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // Once IsDone: the player whose graph was built, stopped, without an
    // owner, bound to the calling thread and holding its share of that
    // thread's COM (the caller owns it now), or null
    // when the build failed; *phr the build's result. Lets the build thread
    // end and waits for it (at once: it only gives its COM back).
    CMediaPlayer* TakePlayer(HRESULT* phr) EXCLUDES(csPlayer_);

private:
    void Run() EXCLUDES(csPlayer_);
    // Run's build of the player; null, with *phr, when it failed (a failed
    // player is deleted here) or was given up before its graph was begun.
    CMediaPlayer* BuildPlayer(HRESULT* phr) EXCLUDES(csPlayer_);
    // Run's end: waits until the player is taken or the build given up; a
    // player given up is deleted here, in the apartment it was made in.
    void WaitForHandOver() EXCLUDES(csPlayer_);

    // --- set by Start before the thread starts; read-only afterwards ---
    char szUrl_[kNameSize] = {};
    bool bNoSound_ = false;
    IDirect3DDevice9* pDevice_ = nullptr;  // not owned, never used here
    UINT iMaxWidth_ = 0;
    UINT iMaxHeight_ = 0;

    std::thread thread_;
    std::atomic<bool> done_{false};
    // --- the build thread's until done_, the host's after ---
    HRESULT hr_ = E_FAIL;
    // --- the player being built or built, and whether it is given up ---
    CMutex csPlayer_;
    CMediaPlayer* pPlayer_ GUARDED_BY(csPlayer_) = nullptr;
    bool bCancelled_ GUARDED_BY(csPlayer_) = false;
    // Signalled when pPlayer_ is taken or bCancelled_ set.
    std::condition_variable cvHandOver_;
};
