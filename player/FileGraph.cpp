// CMediaPlayer::OpenMediaFile: the filter graph for a media file or an URL.
//
// The graph manager gives a source filter for the text; the source's video
// goes to the player's texture renderer and, unless the no-sound flag is set,
// its sound wherever the graph manager renders it. Three source layouts are
// known, by the name of the source's video pin:
//   "Output"       output layout: the one pin carries everything;
//   "Raw Video 1"  raw layout: the sound, if any, is on "Raw Audio 0";
//   "Stream 2"     stream layout: the sound, if any, is on "Stream 1"; the
//                  player leaves such a graph alone in UpdatePlayback.
// With sound the video pin is rendered (and then the sound pin, if present);
// without sound the video pin is connected to the renderer's "In" pin and no
// sound pin is touched. The graph is left stopped.
//
// Failures return at once with the failing call's result; what the player has
// stored by then (graph manager, renderer, queried interfaces) stays until
// ReleaseGraph. No failure changes the playback status.
#include "CMediaPlayer.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Messages.h"
#include "renderer/CTextureRenderer.h"

namespace {

// Process-wide on purpose, and the only such state of the player: the
// message for a failed source filter is shown at most once per process,
// however many players and channels run into it. Never reset.
std::atomic<bool> g_bSourceFilterFailureShown{false};

constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// The call's failure, or E_FAIL for a call that succeeded without its result.
HRESULT FailureOf(HRESULT hr) { return FAILED(hr) ? hr : E_FAIL; }

}  // namespace

HRESULT CMediaPlayer::OpenMediaFile(const char* pszPathOrURL, IDirect3DDevice9* pDevice) {
    // The buffers hold 259 characters and the terminator. A longer name is
    // refused rather than cut into the name of another file; nothing is
    // created for it.
    if (!pszPathOrURL || std::strlen(pszPathOrURL) >= static_cast<size_t>(kNameBufferSize))
        return E_INVALIDARG;

    HRESULT hr = CreateGraphManager();
    if (FAILED(hr)) return hr;
    // Reachable by AbortOpening while the graph is built, whatever way this
    // returns.
    struct OpeningGuard {
        CMediaPlayer* player;
        ~OpeningGuard() { player->WithdrawOpeningGraph(); }
    } openingGuard{this};
    if (!PublishOpeningGraph()) return E_ABORT;

    if (FAILED(hr = AddTextureRenderer(pDevice))) return hr;
    CComPtr<IBaseFilter> pSource;
    if (FAILED(hr = AddSource(pszPathOrURL, pSource))) return hr;
    CComPtr<IPin> pVideoPin;
    SourceLayout layout = SourceLayout::kOutput;
    if (FAILED(hr = FindVideoPin(pSource, pVideoPin, layout))) return hr;
    hr = bNoSound_ ? ConnectVideoOnly(pVideoPin) : RenderVideoAndSound(pSource, pVideoPin, layout);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = QueryControlInterfaces())) return hr;

    // The played range ends at the end of the media; media of unknown length
    // (a stream served without one) has a range without an end.
    fEndPosition_ = EndOfMedia();
    // The source filter and the pins are released with their holders.
    return S_OK;
}

HRESULT CMediaPlayer::CreateGraphManager() {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, kInProcess, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&pGraphBuilder_));
    if (FAILED(hr) || !pGraphBuilder_) {
        ReportMessage(mt_text::kNoGraphManager);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMediaPlayer::AddTextureRenderer(IDirect3DDevice9* pDevice) {
    // No exception may leave the module: the renderer is made without one,
    // as the capture graph makes it.
    HRESULT hrRenderer = S_OK;
    pCTR_ = new (std::nothrow) CTextureRenderer(nullptr, &hrRenderer);
    if (!pCTR_) return E_OUTOFMEMORY;
    if (bBuildOffHostThread_)
        pCTR_->SetDeviceForBuildElsewhere(pDevice, iMaxTextureWidth_, iMaxTextureHeight_);
    else
        pCTR_->SetDevice(pDevice);

    // Its filter interface, held by the player, added to the graph.
    pRendererFilter_ = static_cast<IBaseFilter*>(pCTR_);
    const HRESULT hr = pGraphBuilder_->AddFilter(pRendererFilter_, OLESTR("TEXTURERENDERER"));
    if (FAILED(hr)) ReportMessage(mt_text::kRendererNotAdded);
    return hr;
}

HRESULT CMediaPlayer::AddSource(const char* pszPathOrURL, CComPtr<IBaseFilter>& pSource) {
    // The name as UTF-16, converted whole with its terminator.
    char szName[kNameBufferSize];
    std::memcpy(szName, pszPathOrURL, std::strlen(pszPathOrURL) + 1);
    WCHAR wszName[kNameBufferSize] = {};
    MultiByteToWideChar(CP_ACP, 0, szName, -1, wszName, kNameBufferSize);

    const HRESULT hr = pGraphBuilder_->AddSourceFilter(wszName, OLESTR("SOURCE"), &pSource);
    if (SUCCEEDED(hr) && pSource) return hr;
    // Marked shown only once a host context has taken it: a player without
    // one would use up the process's only showing unseen.
    if (!g_bSourceFilterFailureShown.load() && ReportMessage(mt_text::kSourceNotAdded))
        g_bSourceFilterFailureShown.store(true);
    return FailureOf(hr);
}

HRESULT CMediaPlayer::FindVideoPin(IBaseFilter* pSource, CComPtr<IPin>& pVideoPin,
                                   SourceLayout& layout) {
    bStreamPinSource_ = false;
    layout = SourceLayout::kOutput;
    HRESULT hr = pSource->FindPin(OLESTR("Output"), &pVideoPin);
    if (FAILED(hr)) {
        pVideoPin.Release();
        layout = SourceLayout::kRaw;
        hr = pSource->FindPin(OLESTR("Raw Video 1"), &pVideoPin);
    }
    if (FAILED(hr)) {
        pVideoPin.Release();
        layout = SourceLayout::kStream;
        hr = pSource->FindPin(OLESTR("Stream 2"), &pVideoPin);
        if (SUCCEEDED(hr)) bStreamPinSource_ = true;
    }
    if (SUCCEEDED(hr) && pVideoPin) return hr;
    ReportMessage(mt_text::kOutputPinNotFound);
    return FailureOf(hr);
}

HRESULT CMediaPlayer::ConnectVideoOnly(IPin* pVideoPin) {
    // The video alone, into the renderer's input pin; no sound pin in any
    // layout.
    CComPtr<IPin> pInputPin;
    HRESULT hr = pRendererFilter_->FindPin(OLESTR("In"), &pInputPin);
    if (FAILED(hr) || !pInputPin) {
        ReportMessage(mt_text::kInputPinNotFound);
        return FailureOf(hr);
    }
    hr = pGraphBuilder_->Connect(pVideoPin, pInputPin);
    if (FAILED(hr)) {
        ReportMessage(mt_text::kPinsNotConnected);
        ReportNetworkFailure(hr);
    }
    return hr;
}

HRESULT CMediaPlayer::RenderVideoAndSound(IBaseFilter* pSource, IPin* pVideoPin,
                                          SourceLayout layout) {
    // The renderer is in the graph already and receives the video.
    HRESULT hr = pGraphBuilder_->Render(pVideoPin);
    if (FAILED(hr)) {
        ReportMessage(mt_text::kOutputPinNotRendered);
        ReportNetworkFailure(hr);
        return hr;
    }
    // Media with sound and no video renders into the sound renderer alone,
    // and the graph manager calls that a success: without the texture
    // renderer connected there is no picture to show.
    if (!RendererConnected()) {
        ReportMessage(mt_text::kOutputPinNotRendered);
        return VFW_E_CANNOT_RENDER;
    }
    const WCHAR* pszSoundPin = layout == SourceLayout::kRaw      ? OLESTR("Raw Audio 0")
                               : layout == SourceLayout::kStream ? OLESTR("Stream 1")
                                                                 : nullptr;
    if (!pszSoundPin) return hr;
    // A source without a sound pin plays without sound.
    CComPtr<IPin> pSoundPin;
    if (FAILED(pSource->FindPin(pszSoundPin, &pSoundPin)) || !pSoundPin) return hr;
    hr = pGraphBuilder_->Render(pSoundPin);
    if (FAILED(hr)) ReportMessage(mt_text::kOutputPinNotRendered);
    return hr;
}

bool CMediaPlayer::RendererConnected() const {
    CComPtr<IPin> pInputPin;
    if (FAILED(pRendererFilter_->FindPin(OLESTR("In"), &pInputPin)) || !pInputPin) return false;
    CComPtr<IPin> pPeer;
    return SUCCEEDED(pInputPin->ConnectedTo(&pPeer)) && pPeer;
}

HRESULT CMediaPlayer::QueryControlInterfaces() {
    pGraphBuilder_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pMediaControl_));
    pGraphBuilder_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&pMediaPosition_));
    pGraphBuilder_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pMediaEvent_));
    pGraphBuilder_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pMediaSeeking_));
    // Not every graph manager tells how far a network source has buffered.
    pGraphBuilder_->QueryInterface(IID_IAMNetworkStatus,
                                   reinterpret_cast<void**>(&pNetworkStatus_));
    // Positions in units of 100 ns; without IMediaSeeking this fails.
    if (!pMediaSeeking_ || FAILED(pMediaSeeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)))
        return E_FAIL;
    return S_OK;
}

void CMediaPlayer::BuildOffHostThread(UINT iMaxTextureWidth, UINT iMaxTextureHeight) {
    bBuildOffHostThread_ = true;
    iMaxTextureWidth_ = iMaxTextureWidth;
    iMaxTextureHeight_ = iMaxTextureHeight;
}

bool CMediaPlayer::PublishOpeningGraph() {
    CMutexLock lock(csOpening_);
    if (bOpeningAborted_) return false;
    pOpeningGraph_ = pGraphBuilder_;
    pOpeningGraph_->AddRef();
    return true;
}

void CMediaPlayer::WithdrawOpeningGraph() {
    IGraphBuilder* pGraph = nullptr;
    {
        CMutexLock lock(csOpening_);
        pGraph = pOpeningGraph_;
        pOpeningGraph_ = nullptr;
    }
    if (pGraph) pGraph->Release();
}

void CMediaPlayer::AbortOpening() {
    CMutexLock lock(csOpening_);
    bOpeningAborted_ = true;
    // Abort only asks: it returns at once, and the building thread's call
    // returns soon after.
    if (pOpeningGraph_) pOpeningGraph_->Abort();
}
