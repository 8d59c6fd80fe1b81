// CTextureRenderer: the video renderer filter at the end of every graph. It
// accepts 24-bit RGB video, keeps the newest frame in a frame buffer of its
// own (top row first, bytes blue, green, red), and on the host's request
// converts it into a one-level system-memory texture.
//
// Threads:
// - The graph-building thread (the host's): CheckMediaType and SetMediaType
//   during the connection, with the filter stopped.
// - The streaming thread: DoRenderSample (directly or through
//   OnReceiveFirstSample), and CheckMediaType / SetMediaType for a sample that
//   brings a new media type. It only copies bytes; it never calls Direct3D and
//   never waits for the host.
// - The host's drawing thread: SetDevice, GetIsFrameReady, CopyFrameToTexture,
//   GetTexture, SetFrameReady, GetPixelValue, GetVideoWidth, GetVideoHeight.
// - A renderer whose graph is built on another thread than the host's
//   (SetDeviceForBuildElsewhere) never calls the device there: the device's
//   largest texture is asked on the host's thread beforehand, and the texture
//   of the connection is made on the host's thread with its first frame
//   (CopyFrameToTexture), as after an in-stream size change. Direct3D 9
//   devices may be used from the thread that made them only, unless they
//   were made multithreaded.
//
// The hand-off of the frame buffer is the frame-ready flag (bFrameReady_):
// while it is false only the streaming thread writes the buffer; it sets it
// (release) after the last byte of a frame; while it is true the streaming
// thread drops samples and the host may read the buffer (after an acquire);
// the host clears it (release) once it has read the buffer and copied the
// texture on. At most one frame waits; frames are never queued.
//
// A media-type change on the streaming thread does not touch what the host
// uses: the streaming thread allocates the new frame buffer and leaves it in
// a one-slot mailbox; it writes the next frames there. The host takes the new
// buffer over in CopyFrameToTexture, the first time a complete frame waits in
// it: only then are the old buffer freed and the old texture released, and the
// texture of the new size created (on the host's thread, as all Direct3D
// work). Until then GetTexture, GetVideoWidth/Height and GetPixelValue answer
// for the old media type. The streaming path takes no lock of its own except
// between such a change and the host's take-over. Should the texture of the
// new size fail to be made, the renderer is left without a texture
// (GetTexture null) and makes it again on each later frame; every
// kMaxTextureFailures failures in a row it aborts the stream (EC_ERRORABORT
// through the graph).
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <streams.h>

#include <ThreadSafety.h>

#include <atomic>

// {71771540-2017-11CF-AE26-0020AFD79767}
DEFINE_GUID(CLSID_TextureRenderer, 0x71771540, 0x2017, 0x11CF, 0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7,
            0x97, 0x67);

class CTextureRenderer : public CBaseVideoRenderer {
public:
    // Largest width or height accepted: a bigger one is refused as absurd
    // (no Direct3D 9 texture is that large).
    static constexpr LONG kMaxDimension = 16384;
    // Failed texture creations in a row after which the stream is aborted.
    static constexpr int kMaxTextureFailures = 3;

    // pUnk: aggregating outer object or null. *phr receives S_OK.
    CTextureRenderer(LPUNKNOWN pUnk, HRESULT* phr);
    // Frees the frame buffer(s), releases the texture, forgets the device.
    ~CTextureRenderer() override;

    // The base's streaming thread, for a sample that arrives while paused:
    // passes it to DoRenderSample, so a paused graph shows its first frame.
    // The base renders that same sample once more when it is due after the
    // run; a frame copied here is not copied (nor uploaded) again then.
    void OnReceiveFirstSample(IMediaSample* pSample) override
        REQUIRES(m_InterfaceLock, m_RendererLock);
    // The base's Receive; a cued sample is the one of the Receive that cued
    // it, so the mark goes with it (a pooled sample object comes again).
    HRESULT Receive(IMediaSample* pSample) override;
    // Reads the VIDEOINFOHEADER; allocates the frame buffer and (on the
    // connecting thread) the system-memory texture. E_INVALIDARG for a
    // missing or short format block, a width not positive, a height of 0, or
    // a side above kMaxDimension; E_OUTOFMEMORY; the texture creation's or
    // level description's failure; VFW_E_TYPE_NOT_ACCEPTED for a level 0
    // neither A8R8G8B8 nor A1R5G5B5. On the streaming thread the texture is
    // made later by the host (see Threads). On the connecting thread a
    // refused size still becomes the reported size, and the frame buffer and
    // texture of the previous type are freed with it.
    HRESULT SetMediaType(const CMediaType* pmt) override REQUIRES(m_InterfaceLock);
    // Streaming thread: copies the sample into the frame buffer (bottom-up
    // samples row-reversed, top-down ones in order) unless a frame waits.
    // E_FAIL without a frame buffer; E_INVALIDARG (nothing copied) for a
    // sample shorter than its rows.
    HRESULT DoRenderSample(IMediaSample* pSample) override
        REQUIRES(m_InterfaceLock, m_RendererLock);
    // FORMAT_VideoInfo, MEDIATYPE_Video, MEDIASUBTYPE_RGB24: S_OK; another
    // format type E_INVALIDARG; another major type or subtype E_FAIL.
    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // Host thread, before the filter joins a graph. No reference is taken.
    void SetDevice(IDirect3DDevice9* pDevice);
    // Any thread, before the filter joins a graph that is built off the
    // host's thread: the device (not touched here, nor while connecting) and
    // its largest texture as LargestTexture gave it on the host's thread (0:
    // no limit known). The texture is made with the host's first frame.
    void SetDeviceForBuildElsewhere(IDirect3DDevice9* pDevice, UINT iMaxWidth, UINT iMaxHeight);
    // Host thread: the largest texture the device allows (0, 0 when it
    // cannot tell), asked of D3DX with a size no device reaches.
    static void LargestTexture(IDirect3DDevice9* pDevice, UINT* piMaxWidth, UINT* piMaxHeight);
    // The frame's size (GetVideoWidth/Height) is the video's own, unless the
    // video is larger than the largest texture the device allows: it is then
    // shrunk to fit, keeping its aspect ratio (each texel the mean of the
    // pixels it covers), and these give the video's own size.
    LONG GetSourceWidth();
    LONG GetSourceHeight();
    bool IsScaledDown() { return iSourceWidth_ != iVideoWidth_ || iSourceHeight_ != iVideoHeight_; }
    // The time per frame (100 ns units): the media type's; for a type that
    // names none (a decoder need not), the duration of the first sample that
    // has one, once such a sample has come; 0 until then or when no sample
    // says.
    REFERENCE_TIME GetAvgTimePerFrame();
    // Host thread: true once after the frame time has been learnt from a
    // sample, so the host can hand the new value on.
    bool TakeFrameTimeLearnt() {
        return bFrameTimeLearnt_.exchange(false, std::memory_order_acq_rel);
    }
    // The system-memory texture (no reference added), or null.
    IDirect3DTexture9* GetTexture();
    LONG GetVideoWidth();
    LONG GetVideoHeight();
    bool GetIsFrameReady();
    void SetFrameReady(bool bReady);
    // Host thread, while the frame-ready flag is true: converts the frame
    // into level 0 of the texture (texels blue, green, red, 255; for an
    // A1R5G5B5 level 1-5-5-5 with alpha set), as much of it as level 0 holds.
    // E_FAIL without frame buffer or texture, when locking or unlocking fails,
    // or for a level format it cannot write. Without a texture for the
    // current size (its creation after a size change failed) it first tries
    // to make it again, and answers that failure when it fails again.
    HRESULT CopyFrameToTexture();
    // Host thread: ends the stream on an error the host cannot mend (a
    // texture that cannot be made): EC_ERRORABORT with hr goes to the graph.
    void AbortStream(HRESULT hr);
    // Red, green, blue of pixel (x, y) of the frame buffer, each 0 to 1;
    // (0, 0, 0) without a frame (before the first one too) or for an index
    // y x width + x outside it. Takes the renderer lock for the three bytes:
    // the base holds that lock around every copy into the frame buffer, so a
    // pixel is never read while a copy writes it. (The frame-ready hand-off
    // would not do: while the flag is clear the buffer is the streaming
    // thread's, and the host would need a copy of its own of every frame to
    // answer then.)
    D3DXVECTOR3 GetPixelValue(LONG x, LONG y);

private:
    // A frame buffer and its layout.
    struct FrameLayout {
        BYTE* pBuffer = nullptr;
        LONG iWidth = 0;  // of the frame buffer
        LONG iHeight = 0;
        LONG iStride = 0;       // bytes per sample row
        bool bTopDown = false;  // the sample's first row is the picture's top row
        LONG iSourceWidth = 0;  // of the samples (larger when shrunk to fit)
        LONG iSourceHeight = 0;
        REFERENCE_TIME rtAvgTimePerFrame = 0;
    };
    // The frame buffer's size for a video of this size: the video's own, or
    // shrunk to the device's largest texture keeping the aspect ratio.
    void FitToTexture(LONG iWidth, LONG iHeight, LONG* piFitWidth, LONG* piFitHeight) const;

    HRESULT SetMediaTypeOnConnect(const VIDEOINFOHEADER& vih) REQUIRES(m_InterfaceLock);
    HRESULT SetMediaTypeInStream(const VIDEOINFOHEADER& vih) REQUIRES(m_InterfaceLock);
    // Host thread: creates the texture for the current size and reads level 0.
    HRESULT CreateTexture();
    void ReleaseTexture();
    // Host thread: takes over the streaming thread's new frame buffer when a
    // complete frame waits in it. False when none was taken.
    bool AdoptPendingFrame();
    // Host thread: CreateTexture for the size taken over, counting failures
    // in a row and aborting the stream after kMaxTextureFailures.
    HRESULT CreateTextureForNewSize();

    // --- The frame as the host sees it (written on the host's thread, or
    //     on the connecting thread while the filter is stopped) ---
    LONG iVideoWidth_ = 0;
    LONG iVideoHeight_ = 0;
    LONG iSourceWidth_ = 0;
    LONG iSourceHeight_ = 0;
    REFERENCE_TIME rtAvgTimePerFrame_ = 0;
    LONG iSampleStride_ = 0;
    // The device's largest texture, learnt on the connecting thread (0: no
    // limit known); the streaming thread reads it for an in-stream type.
    UINT iMaxTextureWidth_ = 0;
    UINT iMaxTextureHeight_ = 0;
    // The graph is built off the host's thread (SetDeviceForBuildElsewhere).
    bool bBuiltElsewhere_ = false;
    IDirect3DTexture9* pSysMemTexture_ = nullptr;  // one reference owned
    IDirect3DDevice9* pDevice_ = nullptr;          // not owned, no reference
    BYTE* pFrameBuffer_ = nullptr;                 // owned
    D3DFORMAT eTextureFormat_ = D3DFMT_UNKNOWN;
    // The hand-off; both threads write it.
    std::atomic<bool> bFrameReady_{false};
    // The frame time learnt from a sample's duration, for a media type that
    // names none: the streaming thread writes it once (then sets the flag),
    // the host reads it.
    std::atomic<REFERENCE_TIME> rtSampleFrameTime_{0};
    std::atomic<bool> bFrameTimeLearnt_{false};

    // Size of level 0 as created (may differ from the frame's).
    UINT iTextureWidth_ = 0;
    UINT iTextureHeight_ = 0;
    // Host thread: the texture for the size taken over is still to be made,
    // and how often making it has failed in a row.
    bool bTextureWanted_ = false;
    int iTextureFailures_ = 0;

    // --- The streaming thread's view: the buffer it writes and its layout.
    //     Written under the base's interface lock (SetMediaType), read by
    //     DoRenderSample under the same lock. Points at pFrameBuffer_ or at the
    //     mailbox's buffer. ---
    FrameLayout stream_ GUARDED_BY(m_InterfaceLock);
    bool bStreamIntoPending_ GUARDED_BY(m_InterfaceLock) = false;
    // The sample that OnReceiveFirstSample copied while paused (only
    // compared, never used), with its start time, until the next
    // DoRenderSample or the end of its Receive; whether the last
    // DoRenderSample copied its sample.
    const IMediaSample* pCuedSample_ GUARDED_BY(m_RendererLock) = nullptr;
    REFERENCE_TIME rtCuedStart_ GUARDED_BY(m_RendererLock) = 0;
    bool bLastSampleCopied_ GUARDED_BY(m_RendererLock) = false;

    // --- The mailbox: a frame buffer of a new media type made on the
    //     streaming thread, not yet taken over by the host ---
    CMutex csPending_;
    FrameLayout pending_ GUARDED_BY(csPending_);  // pBuffer owned while in the mailbox
    // A complete frame was written into it.
    bool bPendingHasFrame_ GUARDED_BY(csPending_) = false;
    std::atomic<bool> bPendingType_{false};  // the mailbox holds a buffer
};
