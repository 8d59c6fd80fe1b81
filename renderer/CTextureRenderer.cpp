#include "CTextureRenderer.h"

#include "PixelConversion.h"
#include "TextureFactory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// 1/255 in single precision (bit pattern 0x3B808081); 255 x it rounds to 1.0.
constexpr float kInv255 = 0.003921569f;

LONG SampleStrideFor(int64_t width) {
    int64_t stride = (width * 3 + 3) & ~int64_t{3};
    if (stride > INT32_MAX) return INT32_MAX;
    if (stride < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(stride);
}

// The format block as a VIDEOINFOHEADER, or false when there is none of that
// size (copied: the block need not be aligned).
bool ReadVideoInfo(const CMediaType* pmt, VIDEOINFOHEADER* vih) {
    if (pmt == nullptr || !IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo) ||
        pmt->Format() == nullptr || pmt->FormatLength() < sizeof(VIDEOINFOHEADER))
        return false;
    std::memcpy(vih, pmt->Format(), sizeof(VIDEOINFOHEADER));
    return true;
}

bool ValidSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= CTextureRenderer::kMaxDimension &&
           height <= CTextureRenderer::kMaxDimension;
}

// The diagnostics have no way to the host's messages; they are formatted as
// the renderer's record of what went wrong and dropped.
void DropDiagnostic(const char* text) { static_cast<void>(text); }

}  // namespace

CTextureRenderer::CTextureRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseVideoRenderer(CLSID_TextureRenderer, nullptr, pUnk, phr) {
    if (phr) *phr = S_OK;
}

CTextureRenderer::~CTextureRenderer() {
    delete[] pending_.pBuffer;
    delete[] pFrameBuffer_;
    pFrameBuffer_ = nullptr;
    ReleaseTexture();
    pDevice_ = nullptr;
}

HRESULT CTextureRenderer::CheckMediaType(const CMediaType* pmt) {
    if (!IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo)) return E_INVALIDARG;
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video)) return E_FAIL;
    if (!IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB24)) return E_FAIL;
    return S_OK;
}

HRESULT CTextureRenderer::SetMediaType(const CMediaType* pmt) {
    VIDEOINFOHEADER vih;
    if (!ReadVideoInfo(pmt, &vih)) return E_INVALIDARG;
    // The base calls this with its interface lock held, on the connecting
    // thread while the filter is stopped, or on the streaming thread for a
    // sample of a running or paused filter.
    if (m_State == State_Stopped) return SetMediaTypeOnConnect(vih);
    return SetMediaTypeInStream(vih);
}

void CTextureRenderer::FitToTexture(LONG iWidth, LONG iHeight, LONG* piFitWidth,
                                    LONG* piFitHeight) const {
    const int64_t w = iWidth, h = iHeight;
    const int64_t maxW = iMaxTextureWidth_ ? iMaxTextureWidth_ : w;
    const int64_t maxH = iMaxTextureHeight_ ? iMaxTextureHeight_ : h;
    int64_t fitW = w, fitH = h;
    if (w > maxW || h > maxH) {
        if (w * maxH >= h * maxW) {  // the width is the tighter limit
            fitW = maxW;
            fitH = std::max<int64_t>(1, h * maxW / w);
        } else {
            fitH = maxH;
            fitW = std::max<int64_t>(1, w * maxH / h);
        }
    }
    *piFitWidth = static_cast<LONG>(fitW);
    *piFitHeight = static_cast<LONG>(fitH);
}

HRESULT CTextureRenderer::SetMediaTypeOnConnect(const VIDEOINFOHEADER& vih) {
    const int64_t width = vih.bmiHeader.biWidth;
    int64_t height = vih.bmiHeader.biHeight;
    const bool topDown = height < 0;
    if (height < 0) height = -height;
    iVideoWidth_ = vih.bmiHeader.biWidth;
    iVideoHeight_ = height > INT32_MAX ? INT32_MAX : static_cast<LONG>(height);
    iSourceWidth_ = iVideoWidth_;
    iSourceHeight_ = iVideoHeight_;
    rtAvgTimePerFrame_ = vih.AvgTimePerFrame > 0 ? vih.AvgTimePerFrame : 0;
    // A frame time learnt from an earlier connection's samples is not this one's.
    rtSampleFrameTime_.store(0, std::memory_order_relaxed);
    bFrameTimeLearnt_.store(false, std::memory_order_relaxed);
    iSampleStride_ = SampleStrideFor(width);

    // The largest texture the device allows; given beforehand when this is
    // not the host's thread.
    if (!bBuiltElsewhere_) LargestTexture(pDevice_, &iMaxTextureWidth_, &iMaxTextureHeight_);

    // No streaming while stopped: the mailbox, if anything is left in it, and
    // the old pair can go at once. They go for a refused size too: the size
    // just stored no longer describes them, and a frame buffer or texture
    // read with it would be read out of bounds.
    {
        CMutexLock lock(csPending_);
        delete[] pending_.pBuffer;
        pending_ = FrameLayout{};
        bPendingHasFrame_ = false;
        bPendingType_.store(false, std::memory_order_release);
    }
    ReleaseTexture();
    delete[] pFrameBuffer_;
    pFrameBuffer_ = nullptr;
    stream_ = FrameLayout{};
    bStreamIntoPending_ = false;
    if (!ValidSize(width, height)) return E_INVALIDARG;
    FitToTexture(iSourceWidth_, iSourceHeight_, &iVideoWidth_, &iVideoHeight_);

    // Black until the first frame: GetPixelValue may read the buffer before
    // any sample has reached it, and must not see what the heap left there.
    pFrameBuffer_ = new (std::nothrow)
        BYTE[static_cast<size_t>(iVideoWidth_) * static_cast<size_t>(iVideoHeight_) * 3]();
    stream_ = FrameLayout{pFrameBuffer_, iVideoWidth_,  iVideoHeight_,  iSampleStride_,
                          topDown,       iSourceWidth_, iSourceHeight_, rtAvgTimePerFrame_};
    bStreamIntoPending_ = false;
    if (pFrameBuffer_ == nullptr) {
        stream_ = FrameLayout{};
        return E_OUTOFMEMORY;
    }
    if (bBuiltElsewhere_) {
        // Made on the host's thread with the first frame.
        bTextureWanted_ = true;
        iTextureFailures_ = 0;
        return S_OK;
    }
    return CreateTexture();
}

void CTextureRenderer::LargestTexture(IDirect3DDevice9* pDevice, UINT* piMaxWidth,
                                      UINT* piMaxHeight) {
    *piMaxWidth = 0;
    *piMaxHeight = 0;
    if (pDevice == nullptr) return;
    // D3DX answers a size no device reaches with the nearest it can make.
    UINT maxW = 1u << 20, maxH = 1u << 20;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    if (SUCCEEDED(mt_texture::CheckTextureRequirements(pDevice, &maxW, &maxH, &format,
                                                       D3DPOOL_DEFAULT))) {
        *piMaxWidth = maxW;
        *piMaxHeight = maxH;
    }
}

HRESULT CTextureRenderer::SetMediaTypeInStream(const VIDEOINFOHEADER& vih) {
    // The host's fields stay as they are: the host takes the new size over
    // with the new buffer.
    const int64_t width = vih.bmiHeader.biWidth;
    int64_t height = vih.bmiHeader.biHeight;
    const bool topDown = height < 0;
    if (height < 0) height = -height;
    if (!ValidSize(width, height)) return E_INVALIDARG;
    const LONG w = static_cast<LONG>(width);
    const LONG h = static_cast<LONG>(height);
    const REFERENCE_TIME frameTime = vih.AvgTimePerFrame > 0 ? vih.AvgTimePerFrame : 0;
    if (stream_.pBuffer != nullptr && stream_.iSourceWidth == w && stream_.iSourceHeight == h) {
        stream_.bTopDown = topDown;  // same buffer fits
        return S_OK;
    }
    LONG fitW = w, fitH = h;
    FitToTexture(w, h, &fitW, &fitH);
    auto* buffer =
        new (std::nothrow) BYTE[static_cast<size_t>(fitW) * static_cast<size_t>(fitH) * 3];
    if (buffer == nullptr) return E_OUTOFMEMORY;
    FrameLayout layout{buffer, fitW, fitH, SampleStrideFor(width), topDown, w, h, frameTime};
    BYTE* unclaimed = nullptr;
    {
        CMutexLock lock(csPending_);
        // A buffer still in the mailbox was never the host's: drop it.
        unclaimed = pending_.pBuffer;
        pending_ = layout;
        bPendingHasFrame_ = false;
        bPendingType_.store(true, std::memory_order_release);
    }
    delete[] unclaimed;
    stream_ = layout;
    bStreamIntoPending_ = true;
    return S_OK;
}

HRESULT CTextureRenderer::CreateTexture() {
    eTextureFormat_ = D3DFMT_UNKNOWN;
    iTextureWidth_ = 0;
    iTextureHeight_ = 0;
    HRESULT hr = mt_texture::CreateTexture(pDevice_, static_cast<UINT>(iVideoWidth_),
                                           static_cast<UINT>(iVideoHeight_), D3DFMT_A8R8G8B8,
                                           D3DPOOL_SYSTEMMEM, &pSysMemTexture_);
    if (FAILED(hr)) {
        pSysMemTexture_ = nullptr;
        char szMsg[512];
        std::snprintf(szMsg, sizeof(szMsg), "Could not create the D3DX texture!  hr=0x%x",
                      static_cast<unsigned>(hr));
        DropDiagnostic(szMsg);
        return hr;
    }
    D3DSURFACE_DESC desc;
    hr = pSysMemTexture_->GetLevelDesc(0, &desc);
    if (FAILED(hr)) {
        char szMsg[512];
        std::snprintf(szMsg, sizeof(szMsg),
                      "Could not get level Description of D3DX texture! hr = 0x%x",
                      static_cast<unsigned>(hr));
        DropDiagnostic(szMsg);
        return hr;
    }
    eTextureFormat_ = desc.Format;
    iTextureWidth_ = desc.Width;
    iTextureHeight_ = desc.Height;
    if (eTextureFormat_ == D3DFMT_A8R8G8B8 || eTextureFormat_ == D3DFMT_A1R5G5B5) return S_OK;
    char szMsg[512];
    std::snprintf(szMsg, sizeof(szMsg), "Texture is format we can't handle! Format = 0x%x",
                  static_cast<unsigned>(eTextureFormat_));
    DropDiagnostic(szMsg);
    return VFW_E_TYPE_NOT_ACCEPTED;
}

void CTextureRenderer::ReleaseTexture() {
    if (pSysMemTexture_) {
        pSysMemTexture_->Release();
        pSysMemTexture_ = nullptr;
    }
    eTextureFormat_ = D3DFMT_UNKNOWN;
    iTextureWidth_ = 0;
    iTextureHeight_ = 0;
}

namespace {

REFERENCE_TIME SampleStart(IMediaSample* pSample) {
    REFERENCE_TIME tStart = -1, tStop = -1;
    return SUCCEEDED(pSample->GetTime(&tStart, &tStop)) ? tStart : -1;
}

}  // namespace

HRESULT CTextureRenderer::Receive(IMediaSample* pSample) {
    const HRESULT hr = CBaseVideoRenderer::Receive(pSample);
    CAutoLock lock(&m_RendererLock);
    pCuedSample_ = nullptr;
    return hr;
}

void CTextureRenderer::OnReceiveFirstSample(IMediaSample* pSample) {
    pCuedSample_ = nullptr;
    DoRenderSample(pSample);
    if (!bLastSampleCopied_) return;
    pCuedSample_ = pSample;
    rtCuedStart_ = SampleStart(pSample);
}

HRESULT CTextureRenderer::DoRenderSample(IMediaSample* pSample) {
    bLastSampleCopied_ = false;
    if (pCuedSample_) {
        // The frame cued while paused, rendered again now that it is due:
        // it is in the buffer (or on the texture) already.
        const bool bCued = pSample == pCuedSample_ && SampleStart(pSample) == rtCuedStart_;
        pCuedSample_ = nullptr;
        if (bCued) return S_OK;
    }
    const FrameLayout& f = stream_;
    if (f.pBuffer == nullptr) return E_FAIL;
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData)) || pData == nullptr) return S_OK;  // dropped
    if (f.rtAvgTimePerFrame == 0 && rtSampleFrameTime_.load(std::memory_order_relaxed) == 0) {
        // A type without a frame time: a sample with both times tells it.
        REFERENCE_TIME tStart = 0, tStop = 0;
        if (pSample->GetTime(&tStart, &tStop) == S_OK && tStop > tStart) {
            rtSampleFrameTime_.store(tStop - tStart, std::memory_order_relaxed);
            bFrameTimeLearnt_.store(true, std::memory_order_release);
        }
    }
    // The host has not taken the last frame: this one is dropped.
    if (bFrameReady_.load(std::memory_order_acquire)) return S_OK;

    const size_t rowBytes = static_cast<size_t>(f.iSourceWidth) * 3;
    const size_t stride = static_cast<size_t>(f.iStride);
    const size_t rows = static_cast<size_t>(f.iSourceHeight);
    // The last row needs no filler bytes after it.
    const int64_t needed = static_cast<int64_t>((rows - 1) * stride + rowBytes);
    if (pSample->GetActualDataLength() < needed) return E_INVALIDARG;

    // A top-down sample is read in its own row order, a bottom-up one from
    // its last row backwards.
    const ptrdiff_t step =
        f.bTopDown ? static_cast<ptrdiff_t>(stride) : -static_cast<ptrdiff_t>(stride);
    const BYTE* first = f.bTopDown ? pData : pData + (rows - 1) * stride;
    if (f.iWidth == f.iSourceWidth && f.iHeight == f.iSourceHeight)
        texture_renderer::CopyRows(first, step, f.pBuffer, rowBytes, rows);
    else
        texture_renderer::ShrinkBgr24(first, step, static_cast<size_t>(f.iSourceWidth), rows,
                                      f.pBuffer, static_cast<size_t>(f.iWidth),
                                      static_cast<size_t>(f.iHeight));

    if (bStreamIntoPending_) {
        CMutexLock lock(csPending_);
        if (pending_.pBuffer == f.pBuffer)
            bPendingHasFrame_ = true;
        else
            bStreamIntoPending_ = false;  // the host has taken the buffer over
    }
    bFrameReady_.store(true, std::memory_order_release);
    bLastSampleCopied_ = true;
    return S_OK;
}

bool CTextureRenderer::AdoptPendingFrame() {
    if (!bPendingType_.load(std::memory_order_acquire)) return false;
    // Only a buffer with a complete frame, handed over by the flag, is
    // taken: the streaming thread leaves it alone while the flag is set.
    if (!bFrameReady_.load(std::memory_order_acquire)) return false;
    FrameLayout taken;
    {
        CMutexLock lock(csPending_);
        if (pending_.pBuffer == nullptr || !bPendingHasFrame_) return false;
        taken = pending_;
        pending_ = FrameLayout{};
        bPendingHasFrame_ = false;
        bPendingType_.store(false, std::memory_order_release);
    }
    {
        // GetPixelValue reads the host's buffer under the renderer lock.
        CAutoLock lock(&m_RendererLock);
        delete[] pFrameBuffer_;
        pFrameBuffer_ = taken.pBuffer;
        iVideoWidth_ = taken.iWidth;
        iVideoHeight_ = taken.iHeight;
        iSourceWidth_ = taken.iSourceWidth;
        iSourceHeight_ = taken.iSourceHeight;
        rtAvgTimePerFrame_ = taken.rtAvgTimePerFrame;
        iSampleStride_ = taken.iStride;
    }
    ReleaseTexture();
    iTextureFailures_ = 0;
    bTextureWanted_ = true;
    CreateTextureForNewSize();
    return true;
}

HRESULT CTextureRenderer::CreateTextureForNewSize() {
    const HRESULT hr = CreateTexture();
    if (SUCCEEDED(hr)) {
        bTextureWanted_ = false;
        iTextureFailures_ = 0;
        return hr;
    }
    // Nothing half made stays: without a texture the host keeps showing its
    // own last picture and lets the streaming go on.
    ReleaseTexture();
    // Every kMaxTextureFailures-th failure in a row ends the stream: once
    // when it keeps failing, and again should the host start it again.
    if (++iTextureFailures_ % kMaxTextureFailures == 0) AbortStream(hr);
    return hr;
}

void CTextureRenderer::AbortStream(HRESULT hr) {
    // Posted without locks of ours: the graph's sink takes its own.
    NotifyEvent(EC_ERRORABORT, FAILED(hr) ? hr : E_FAIL, 0);
}

HRESULT CTextureRenderer::CopyFrameToTexture() {
    // A texture that could not be made at the take-over is tried again on
    // each later frame, once per frame.
    const bool bAdopted = AdoptPendingFrame();
    if (!bAdopted && bTextureWanted_ && pFrameBuffer_ != nullptr) {
        const HRESULT hr = CreateTextureForNewSize();
        if (FAILED(hr)) return hr;
    }
    if (pFrameBuffer_ == nullptr || pSysMemTexture_ == nullptr) return E_FAIL;
    size_t texelBytes;
    if (eTextureFormat_ == D3DFMT_A8R8G8B8)
        texelBytes = 4;
    else if (eTextureFormat_ == D3DFMT_A1R5G5B5)
        texelBytes = 2;
    else
        return E_FAIL;  // a level that the accepted formats do not describe

    D3DLOCKED_RECT locked;
    if (FAILED(pSysMemTexture_->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
    // Write only what level 0 holds: a smaller level gets the top-left part.
    const size_t width = static_cast<size_t>(iVideoWidth_);
    const size_t cols = width < iTextureWidth_ ? width : iTextureWidth_;
    const size_t rows = static_cast<size_t>(iVideoHeight_) < iTextureHeight_
                            ? static_cast<size_t>(iVideoHeight_)
                            : iTextureHeight_;
    bool ok = locked.pBits != nullptr && locked.Pitch >= 0 &&
              static_cast<size_t>(locked.Pitch) >= cols * texelBytes;
    if (ok) {
        const BYTE* src = pFrameBuffer_;
        auto* dst = static_cast<BYTE*>(locked.pBits);
        const auto pitch = static_cast<size_t>(locked.Pitch);
        if (texelBytes == 4) {
            texture_renderer::ConvertBgr24ToBgra32Rows(src, width * 3, dst, pitch, cols, rows);
        } else {
            for (size_t r = 0; r < rows; ++r)
                texture_renderer::ConvertBgr24ToArgb1555(src + r * width * 3, dst + r * pitch,
                                                         cols);
        }
    }
    if (FAILED(pSysMemTexture_->UnlockRect(0))) return E_FAIL;
    return ok ? S_OK : E_FAIL;
}

D3DXVECTOR3 CTextureRenderer::GetPixelValue(LONG x, LONG y) {
    CAutoLock lock(&m_RendererLock);
    if (pFrameBuffer_ == nullptr) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const int64_t i = static_cast<int64_t>(y) * iVideoWidth_ + x;
    if (i < 0 || i >= static_cast<int64_t>(iVideoWidth_) * iVideoHeight_)
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    const BYTE* p = pFrameBuffer_ + 3 * i;
    return D3DXVECTOR3(static_cast<float>(p[2]) * kInv255, static_cast<float>(p[1]) * kInv255,
                       static_cast<float>(p[0]) * kInv255);
}

void CTextureRenderer::SetDevice(IDirect3DDevice9* pDevice) {
    pDevice_ = pDevice;
    bBuiltElsewhere_ = false;
}

void CTextureRenderer::SetDeviceForBuildElsewhere(IDirect3DDevice9* pDevice, UINT iMaxWidth,
                                                  UINT iMaxHeight) {
    pDevice_ = pDevice;
    iMaxTextureWidth_ = iMaxWidth;
    iMaxTextureHeight_ = iMaxHeight;
    bBuiltElsewhere_ = true;
}

IDirect3DTexture9* CTextureRenderer::GetTexture() { return pSysMemTexture_; }

LONG CTextureRenderer::GetVideoWidth() { return iVideoWidth_; }

LONG CTextureRenderer::GetVideoHeight() { return iVideoHeight_; }

LONG CTextureRenderer::GetSourceWidth() { return iSourceWidth_; }

LONG CTextureRenderer::GetSourceHeight() { return iSourceHeight_; }

REFERENCE_TIME CTextureRenderer::GetAvgTimePerFrame() {
    if (rtAvgTimePerFrame_ > 0) return rtAvgTimePerFrame_;
    return rtSampleFrameTime_.load(std::memory_order_relaxed);
}

bool CTextureRenderer::GetIsFrameReady() { return bFrameReady_.load(std::memory_order_acquire); }

void CTextureRenderer::SetFrameReady(bool bReady) {
    bFrameReady_.store(bReady, std::memory_order_release);
}
