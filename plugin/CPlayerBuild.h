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
// - Hand-off: the build thread writes pPlayer_ and hr_ and then stores done_
//   (release); the host reads them only after loading done_ as true
//   (acquire). Cancelling reaches the player being built through csPlayer_,
//   held only for a pointer and a flag.
//
// The destructor gives a build in flight up (IGraphBuilder::Abort through the
// player), waits for the thread and deletes whatever player was built and not
// taken: nothing outlives it.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <atomic>
#include <mutex>
#include <thread>

class CMediaPlayer;

class CPlayerBuild {
public:
    static constexpr int kNameSize = 1024;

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
    // The build thread has finished (or never started).
    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    // Once IsDone: the player whose graph was built, stopped, without an
    // owner (the caller owns it now), or null when the build failed; *phr
    // the build's result.
    CMediaPlayer* TakePlayer(HRESULT* phr);

private:
    void Run();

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
    // --- the player being built (csPlayer_), and whether it is given up ---
    std::mutex csPlayer_;
    CMediaPlayer* pPlayer_ = nullptr;
    bool bCancelled_ = false;
};
