// Bry_DX8_MediaTexture: the media texture channel, a host texture channel
// whose texture shows the current frame of a video from a media file, an URL
// or a video-capture device.
//
// The channel keeps two copies of most playback settings: its own, one
// ChannelSettings value (settings_, player/ChannelSettings.h) which survives
// every opening of media, and those of its media player, which plays them.
// Setters write both, getters read the player, and every opening
// (LoadTextureFromFile) replaces the player with a new one and hands it the
// settings (CMediaPlayer::ApplySettings). The player reaches the channel only
// through IPlayerOwner, which the member playerOwner_ implements.
//
// Implemented in:
//   Bry_DX8_MediaTexture.cpp  construction, copies, the property and playback surface
//   OpenMedia.cpp             LoadTextureFromFile, LoadTextureFromMemory, ReCreateTexture,
//                             GetLastOpenResult
//   TextureUpdate.cpp         SetTexture, InvalidateDeviceObjects, SetTexturePointer,
//                             GetIsRenderReady, GetPixelValue, GetChannelValue
//   Reconnect.cpp             the reopening of a lost network source (GetIsReconnecting)
//   ChannelPersistence.cpp    SaveChannel, LoadChannel: the base part here, the channel's
//                             own block in persistence/SaveBlock.cpp (and EmbeddedMedia.cpp)
//   ChannelPlayerOwner.h      the player's way back to the channel
// Elsewhere: the player and its off-thread builder in player/ (CMediaPlayer.h,
// CPlayerBuild.h), the module's texts in player/Messages.h.
//
// Threads: every operation runs on the host's thread (its drawing thread for
// the texture operations); SetTexture, the openings, the setters and
// Save/Load assert it (hostThread_). The graph's streaming threads meet the
// channel only through the texture renderer's frame-ready flag; the channel
// takes no lock of its own. The one thread the channel starts builds a
// player for a lost network source (CPlayerBuild, Reconnect.cpp); it never
// touches the channel, which takes the built player over on the host's
// thread.
//
// The virtual table is part of the module's interface: the host and other
// modules call the channel through its fixed order. The 36 own operations
// follow the 15 + 2 + 42 inherited ones, in the order declared below; never
// reorder, insert or remove a virtual operation here.
#pragma once

#include <Bry_DX8_Texture.h>
#include <ThreadSafety.h>

#include <chrono>

#include "ChannelPlayerOwner.h"
#include "CRetryThrottle.h"
#include "player/ChannelSettings.h"

// The module shows only its entry points and this class.
#if defined(MEDIATEXTURE_BUILDING_MODULE)
#define MEDIATEXTURE_API ZEL_MODULE_EXPORT
#else
#define MEDIATEXTURE_API ZEL_MODULE_IMPORT
#endif

class CMediaPlayer;
class CPlayerBuild;
class CTextureRenderer;

// The reopening of a lost network source tries at most this often: a server
// that refuses costs an attempt that ends at once, one that accepts and
// never answers holds an attempt for the graph's build time-out (on the
// build's thread); never two at once.
constexpr std::chrono::seconds kNetworkReopenInterval{2};

// The media texture channel type, the plug-in's own identifier.
// {B275C9D3-292C-4D4B-AB19-6560A2C98554}
DEFINE_GUID(GUID_BryDX8MediaTextureType, 0xB275C9D3, 0x292C, 0x4D4B, 0xAB, 0x19, 0x65, 0x60, 0xA2,
            0xC9, 0x85, 0x54);

class MEDIATEXTURE_API Bry_DX8_MediaTexture : public Bry_DX8_Texture {
public:
    // Kind of source that the next opening uses; saved as a 32-bit number.
    enum eMediaType : LONG { eMediaFile = 0, eMediaCapture = 1, eMediaURL = 2 };
    // The player's status as the channel reports it.
    enum ePlayBackStatus : LONG { ePlaying = 0, ePaused = 1, eStopped = 2 };

    static constexpr int kFileNameSize = kChannelFileNameSize;
    static constexpr int kMediaURLSize = kChannelMediaURLSize;

    // Defaults of every setting and a first media player without a graph.
    Bry_DX8_MediaTexture();
    // Copy the settings field by field. A player is never shared: the copy
    // (and the target of an assignment) gets a new player of its own, without
    // a graph, that has been handed the copied settings. Nor is the texture:
    // the copy has none and is not "loaded", so its first SetTexture opens
    // its media (or LoadTextureFromFile / ReCreateTexture does).
    Bry_DX8_MediaTexture(const Bry_DX8_MediaTexture& other);
    Bry_DX8_MediaTexture& operator=(const Bry_DX8_MediaTexture& other);
    // Deletes the player (its graph is torn down), then the base part goes.
    ~Bry_DX8_MediaTexture() override;

    // --- Overrides of inherited operations -------------------------------

    // The media texture type, the record GetType gives: the host saves and
    // recreates channels by it, so a media texture channel must not present
    // itself as its base texture type.
    ChannelType GetChannelType() override;

    // The channel's block of the project file: the base channel's part, then
    // the media settings and, for a media file with the include flag set, the
    // file itself. False when the base part was not written or the media file
    // could not be embedded (the rest of the block is written all the same).
    // Saving a URL channel clears its include flag.
    bool SaveChannel(ZelFileSaver& saver) override;
    // Reads the block back, extracts an embedded media file into the host's
    // movie cache and opens the media. False only when the base part could
    // not be read (then nothing changes); the opening's result is not part
    // of the result.
    bool LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group) override;

    // Gives up the texture and the graph feeding it; settings and the player
    // object stay, and the next SetTexture opens the media again, at the
    // position and in the state (playing, paused, stopped) it had, when the
    // media can seek.
    void InvalidateDeviceObjects() override;
    // Binds the texture to `stage`, uploading a newly delivered frame first;
    // opens the media first when there is no texture (a failed opening is
    // tried again at most once a second).
    void SetTexture(int stage) override;
    // Opens the media that the media type selects: `fileName` is the file
    // name or the URL (only resolved for a capture device). True when the
    // media is open and the texture exists. A failed opening keeps the name
    // it tried, so that a later opening can succeed when the media is back.
    bool LoadTextureFromFile(char* fileName) override;
    // Media cannot be opened from memory: does nothing, true.
    bool LoadTextureFromMemory(char* data, int size) override;

    // --- Own virtual operations, in table order (36) ---------------------

    // Takes the texture over as the channel's own (no reference added); the
    // texture it replaces is released. Null is stored and reported.
    virtual void SetTexturePointer(IDirect3DTexture9* pTexture);
    virtual bool GetIsRenderReady() const;
    virtual void SetPlaybackRate(float fRate);
    virtual float GetPlaybackRate() const;
    virtual float GetDuration() const;
    // Writable buffers of kFileNameSize, kFileNameSize and kMediaURLSize
    // bytes; a caller that writes through them keeps within those sizes.
    virtual char* GetFileName();
    virtual char* GetTruncatedFileName();
    virtual char* GetMediaURL();
    // Milliseconds; -1.0 unsets. The player clamps its copy (start at most
    // the end, end at most the duration); the channel keeps the value asked.
    virtual void SetStartPosition(float fMilliseconds);
    virtual void SetEndPosition(float fMilliseconds);
    virtual float GetStartPosition() const;
    virtual float GetEndPosition() const;
    virtual void SeekToPosition(ULONG ulMilliseconds);
    virtual void StartPlayback();
    virtual void StopPlayback();
    virtual void PausePlayback();
    // Seeks to 0, not to the start position.
    virtual void RewindPlayback();
    virtual float GetCurrentPosition() const;
    virtual ePlayBackStatus GetPlaybackStatus() const;
    // Takes effect at the next opening.
    virtual void SetMediaType(eMediaType eType);
    virtual eMediaType GetMediaType() const;
    virtual void SetLoopingEnabled(bool bEnabled);
    virtual bool GetIsLoopingEnabled() const;
    virtual void SetPlayLoad(bool bPlayLoad);
    virtual bool GetPlayLoad() const;
    virtual int GetCaptureDevicesCount();
    // Null outside the list.
    virtual char* GetCaptureDeviceName(ULONG ulIndex);
    virtual void SelectCaptureDeviceByIndex(ULONG ulIndex);
    // 0xFFFFFFFF (-1) when none is chosen.
    virtual ULONG GetSelectedCaptureDeviceIndex() const;
    virtual void CacheCaptureDeviceList();
    virtual void SetIncludeMediaFile(bool bInclude);
    virtual bool GetIsIncludeMediaFile() const;
    // Reopens the current media, so that the graph is built anew with or
    // without its sound.
    virtual void SetNoSound(bool bNoSound);
    virtual bool GetIsNoSound() const;
    // Opens the current media again: the file name, the URL or the capture
    // device, by the media type.
    virtual void ReCreateTexture();
    // Red, green, blue of one pixel of the newest frame, 0.0 to 1.0; zeros
    // without a frame or outside it.
    virtual D3DXVECTOR3 GetPixelValue(int x, int y);

    // Not virtual (the table above is fixed): true while the channel's
    // network source is gone or has ended and the channel opens it again
    // from SetTexture, at most once every kNetworkReopenInterval; the last
    // picture stays on the texture meanwhile.
    bool GetIsReconnecting() const;
    // Not virtual either: the result of the channel's latest try to open its
    // media, an opening or, after it, an attempt to reconnect a lost network
    // source. S_OK when it opened; the graph's result code when the graph
    // was not built (the platform's code for the cause: a file not found, an
    // URL's INET_E_* or certificate code, ...), D3DX's when the texture was
    // not made; E_FAIL for a failure before the graph (no device, no capture
    // device chosen); S_FALSE before the first try.
    HRESULT GetLastOpenResult() const;

protected:
    // The value of child `index` when it is a float value channel, else 0.0.
    float GetChannelValue(int index);

    // --- Settings and state ---------------------------------------------
    // The channel's settings, which every opening hands to its new player;
    // saved and copied.
    ChannelSettings settings_;
    CMediaPlayer* pMediaPlayer_;  // owned
    bool bMediaLoaded_;           // the last opening succeeded

private:
    // The steps of the longer operations, in the sources that implement the
    // operations: friends rather than members, so that the module exports
    // exactly the members it always has.
    friend struct OpenMediaSteps;      // OpenMedia.cpp
    friend struct TextureUpdateSteps;  // TextureUpdate.cpp

    // Copies every setting of `other` except the player.
    void CopySettingsFrom(const Bry_DX8_MediaTexture& other);
    // A new player owned by this channel, handed all of the channel's
    // settings when bHandSettings (nothing is started); null when memory
    // runs out.
    CMediaPlayer* CreateOwnPlayer(bool bHandSettings);
    // The name of the kind being opened becomes `pszName` (the file name and
    // its last component, or the URL); the other kind's name stays.
    void StoreName(const char* pszName);
    // Binds the texture as it is and lets the streaming go on without the
    // waiting frame (one that cannot be uploaded).
    void SkipFrame(IDirect3DDevice9* pDevice, CTextureRenderer* pRenderer, int stage);
    // Forgets what belongs to the media of this channel, not to its
    // settings: the throttle, the texture's video size, a pending restore.
    void ResetMediaState();

    // --- State of the channel's own media, after the settings; never saved
    //     or copied ---
    // SetTexture's reopening when there is no texture: media missing for a
    // moment must not cost the host a graph build on every frame.
    CRetryThrottle reopenThrottle_;
    // The video size pTexture_ was made for. D3DX may round a texture's size
    // (powers of two, a size cap), so the texture's own size does not tell
    // whether the video's size has changed.
    LONG iTextureVideoWidth_ = 0;
    LONG iTextureVideoHeight_ = 0;
    // Failed re-creations of the texture for a new video size, in a row.
    int iTextureFailures_ = 0;
    // A network source's device loss waits for its new player (see
    // RestoreNetworkSource), with the video size the lost texture had.
    bool bNetworkRestorePending_ = false;
    // A reopened file that its server cannot seek in is read through up to
    // this position (ms), its frames before it not shown; -1: none.
    float fReadThroughMs_ = -1.0f;
    LONG iLostVideoWidth_ = 0;
    LONG iLostVideoHeight_ = 0;
    // The buffering percentage last attached to pTexture_ (-1: playing),
    // and the texture it was attached to.
    LONG iShownBufferingPercent_ = -1;
    IDirect3DTexture9* pStreamStateTexture_ = nullptr;  // not owning; compared only
    // Where device loss left the media, for the reopening to restore.
    bool bRestorePending_ = false;
    float fRestorePosition_ = 0.0f;  // ms
    ePlayBackStatus eRestoreStatus_ = eStopped;
    bool bReopening_ = false;  // SetTexture's reopening is running
    // The reopening of a network source that went away or ended (see
    // ReopenNetworkSource): a server that is down costs a connection attempt
    // at most every kNetworkReopenInterval, each built off the host's thread.
    CRetryThrottle networkReopenThrottle_{kNetworkReopenInterval};
    // The build in flight, or null; owned (see CPlayerBuild).
    CPlayerBuild* pNetworkBuild_ = nullptr;
    // The name the next opening uses (file name or URL by the media type),
    // when it is a network URL; null otherwise.
    const char* NetworkSourceName() const;
    // From SetTexture, when the player's source is gone or has ended: a new
    // player opens the same URL, built on a thread of its own; once it has
    // (AdoptNetworkBuild, on a later call) it replaces the old one (and the
    // texture its picture, when the size changed), and it plays at once. A
    // failed attempt leaves the channel as it was.
    void ReopenNetworkSource();
    void AdoptNetworkBuild();
    // Device loss of a network source: no opening on the host's thread
    // waits on the network. InvalidateDeviceObjects keeps the old player,
    // stopped, for its last picture (its renderer's system-memory texture
    // outlives the device's reset); the next SetTexture makes the texture
    // again with that picture (MakeTextureAfterDeviceLoss) and has a new
    // player built off the host's thread as a reconnection is, which takes
    // over once built, in the state the old one was in.
    void MakeTextureAfterDeviceLoss();
    void RestoreNetworkSource();
    // Gives up a build in flight and waits for its thread (which the graph's
    // abort ends soon); its player, if any, is deleted. For a new opening,
    // device loss, an assignment and the channel's end.
    void CancelNetworkBuild();
    // Names the lost source through DebugMessage, once per outage.
    void ReportLoss(bool bReopenFailed);
    // A new opening, or a reopening that succeeded: the next loss is tried
    // again at once.
    void ResetNetworkReopen();

    // What GetLastOpenResult answers.
    HRESULT hrLastOpen_ = S_FALSE;

    // The player's way back to this channel; bound to it for life.
    CChannelPlayerOwner playerOwner_{*this};
    // The host's thread, the one that made the channel.
    CThreadChecker hostThread_;
};

static_assert(static_cast<LONG>(Bry_DX8_MediaTexture::eMediaFile) == ChannelSettings::kMediaFile &&
                  static_cast<LONG>(Bry_DX8_MediaTexture::eMediaCapture) ==
                      ChannelSettings::kMediaCapture &&
                  static_cast<LONG>(Bry_DX8_MediaTexture::eMediaURL) == ChannelSettings::kMediaURL,
              "the settings' media types are the channel's");
