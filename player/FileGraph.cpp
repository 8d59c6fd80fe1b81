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

#include "../renderer/CTextureRenderer.h"

namespace {

// Process-wide on purpose, and the only such state of the player: the
// message for a failed source filter is shown at most once per process,
// however many players and channels run into it. Never reset.
std::atomic<bool> g_bSourceFilterFailureShown{false};

constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// The source's video pin and the layout its name stands for.
enum class SourceLayout { Output, Raw, Stream };

}  // namespace

HRESULT CMediaPlayer::OpenMediaFile(const char* pszPathOrURL, IDirect3DDevice9* pDevice) {
    // The buffers hold 259 characters and the terminator. A longer name is
    // refused rather than cut into the name of another file; nothing is
    // created for it.
    if (!pszPathOrURL || std::strlen(pszPathOrURL) >= static_cast<size_t>(kNameBufferSize))
        return E_INVALIDARG;

    // 1. The filter graph manager.
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, kInProcess, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&pGraphBuilder_));
    if (FAILED(hr) || !pGraphBuilder_) {
        ReportMessage("CoCreateInstance");
        return E_FAIL;
    }
    // Reachable by AbortOpening while the graph is built, whatever way this
    // returns.
    struct OpeningGuard {
        CMediaPlayer* player;
        ~OpeningGuard() { player->WithdrawOpeningGraph(); }
    } openingGuard{this};
    if (!PublishOpeningGraph()) return E_ABORT;

    // 2. The texture renderer, with the host's device.
    // No exception may leave the module: the renderer is made without one,
    // as the capture graph makes it.
    HRESULT hrRenderer = S_OK;
    pCTR_ = new (std::nothrow) CTextureRenderer(nullptr, &hrRenderer);
    if (!pCTR_) return E_OUTOFMEMORY;
    if (bBuildOffHostThread_)
        pCTR_->SetDeviceForBuildElsewhere(pDevice, iMaxTextureWidth_, iMaxTextureHeight_);
    else
        pCTR_->SetDevice(pDevice);

    // 3. Its filter interface, held by the player, added to the graph.
    pRendererFilter_ = static_cast<IBaseFilter*>(pCTR_);
    hr = pGraphBuilder_->AddFilter(pRendererFilter_, OLESTR("TEXTURERENDERER"));
    if (FAILED(hr)) {
        ReportMessage("Could not add texture renderer to graph!");
        return hr;
    }

    // 4. The name as UTF-16, converted whole with its terminator.
    char szName[kNameBufferSize];
    std::memcpy(szName, pszPathOrURL, std::strlen(pszPathOrURL) + 1);
    WCHAR wszName[kNameBufferSize] = {};
    MultiByteToWideChar(CP_ACP, 0, szName, -1, wszName, kNameBufferSize);

    // 5. The source filter.
    CComPtr<IBaseFilter> pSource;
    hr = pGraphBuilder_->AddSourceFilter(wszName, OLESTR("SOURCE"), &pSource);
    if (FAILED(hr) || !pSource) {
        // Marked shown only once a host context has taken it: a player
        // without one would use up the process's only showing unseen.
        if (!g_bSourceFilterFailureShown.load() &&
            ReportMessage("Could not add source filter to graph!"))
            g_bSourceFilterFailureShown.store(true);
        return FAILED(hr) ? hr : E_FAIL;
    }

    // 6, 7. The source's video pin, by layout.
    bStreamPinSource_ = false;
    CComPtr<IPin> pVideoPin;
    SourceLayout layout = SourceLayout::Output;
    hr = pSource->FindPin(OLESTR("Output"), &pVideoPin);
    if (FAILED(hr)) {
        pVideoPin.Release();
        layout = SourceLayout::Raw;
        hr = pSource->FindPin(OLESTR("Raw Video 1"), &pVideoPin);
    }
    if (FAILED(hr)) {
        pVideoPin.Release();
        layout = SourceLayout::Stream;
        hr = pSource->FindPin(OLESTR("Stream 2"), &pVideoPin);
        if (SUCCEEDED(hr)) bStreamPinSource_ = true;
    }
    if (FAILED(hr) || !pVideoPin) {
        ReportMessage("Could not find output pin!");
        return FAILED(hr) ? hr : E_FAIL;
    }

    // 8. Connect the graph.
    if (bNoSound_) {
        // The video alone, into the renderer's input pin; no sound pin in any
        // layout.
        CComPtr<IPin> pInputPin;
        hr = pRendererFilter_->FindPin(OLESTR("In"), &pInputPin);
        if (FAILED(hr) || !pInputPin) {
            ReportMessage("Could not find input pin!");
            return FAILED(hr) ? hr : E_FAIL;
        }
        hr = pGraphBuilder_->Connect(pVideoPin, pInputPin);
        if (FAILED(hr)) {
            ReportMessage("Could not connect pins!");
            ReportNetworkFailure(hr);
            return hr;
        }
    } else {
        // The renderer is in the graph already and receives the video.
        hr = pGraphBuilder_->Render(pVideoPin);
        if (FAILED(hr)) {
            ReportMessage("Could not render source output pin!");
            ReportNetworkFailure(hr);
            return hr;
        }
        const WCHAR* pszSoundPin = layout == SourceLayout::Raw      ? OLESTR("Raw Audio 0")
                                      : layout == SourceLayout::Stream ? OLESTR("Stream 1")
                                                                       : nullptr;
        if (pszSoundPin) {
            // A source without a sound pin plays without sound.
            CComPtr<IPin> pSoundPin;
            if (SUCCEEDED(pSource->FindPin(pszSoundPin, &pSoundPin)) && pSoundPin) {
                hr = pGraphBuilder_->Render(pSoundPin);
                if (FAILED(hr)) {
                    ReportMessage("Could not render source output pin!");
                    return hr;
                }
            }
        }
    }

    // 9. The control interfaces; their results are not examined on their own.
    pGraphBuilder_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pMediaControl_));
    pGraphBuilder_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&pMediaPosition_));
    pGraphBuilder_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pMediaEvent_));
    pGraphBuilder_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pMediaSeeking_));

    // 10. Positions in units of 100 ns; without IMediaSeeking this fails.
    if (!pMediaSeeking_ || FAILED(pMediaSeeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)))
        return E_FAIL;

    // 11. The played range ends at the end of the media; media of unknown
    // length (a stream served without one) has a range without an end.
    fEndPosition_ = EndOfMedia();

    // 12. The source filter and the pins are released with their holders.
    return S_OK;
}

void CMediaPlayer::BuildOffHostThread(UINT iMaxTextureWidth, UINT iMaxTextureHeight) {
    bBuildOffHostThread_ = true;
    iMaxTextureWidth_ = iMaxTextureWidth;
    iMaxTextureHeight_ = iMaxTextureHeight;
}

bool CMediaPlayer::PublishOpeningGraph() {
    std::lock_guard<std::mutex> lock(csOpening_);
    if (bOpeningAborted_) return false;
    pOpeningGraph_ = pGraphBuilder_;
    pOpeningGraph_->AddRef();
    return true;
}

void CMediaPlayer::WithdrawOpeningGraph() {
    IGraphBuilder* pGraph = nullptr;
    {
        std::lock_guard<std::mutex> lock(csOpening_);
        pGraph = pOpeningGraph_;
        pOpeningGraph_ = nullptr;
    }
    if (pGraph) pGraph->Release();
}

void CMediaPlayer::AbortOpening() {
    std::lock_guard<std::mutex> lock(csOpening_);
    bOpeningAborted_ = true;
    // Abort only asks: it returns at once, and the building thread's call
    // returns soon after.
    if (pOpeningGraph_) pOpeningGraph_->Abort();
}
