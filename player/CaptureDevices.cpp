// CMediaPlayer: the video-capture devices of the machine.
//
// Implements the device-name list (CacheCaptureDeviceList), binding a device
// by its position in the video-input enumeration (FindCaptureDevice) and the
// capture graph, device -> texture renderer (OpenCaptureDevice). With no
// system device enumerator, or an empty video-input category, the list is
// empty and both other operations fail with E_FAIL.
#include "CMediaPlayer.h"

#include <cstring>
#include <new>

#include "Messages.h"
#include "renderer/CTextureRenderer.h"

namespace {

// Creates the system device enumerator and its video-input class enumerator.
// E_FAIL when either is missing or the category is empty (S_FALSE and no
// enumerator).
HRESULT CreateVideoInputEnumerator(CComPtr<IEnumMoniker>& pEnum) {
    CComPtr<ICreateDevEnum> pDevEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(&pDevEnum));
    if (FAILED(hr) || !pDevEnum) return E_FAIL;
    hr = pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pEnum, 0);
    if (FAILED(hr) || !pEnum) return E_FAIL;
    return S_OK;
}

// Number of UTF-16 units of a terminated text.
int WideLength(const OLECHAR* pwszText) {
    int n = 0;
    while (pwszText[n] != 0) ++n;
    return n;
}

// Bytes that the first iUnits units of a text take in the ANSI code page
// (0 for none).
int AnsiBytes(const OLECHAR* pwszText, int iUnits) {
    if (iUnits == 0) return 0;
    return WideCharToMultiByte(CP_ACP, 0, pwszText, iUnits, nullptr, 0, nullptr, nullptr);
}

// Converts a UTF-16 name into szOut (CP_ACP), cut to what fits with its
// terminator; the result is always terminated. False when the text cannot
// be converted. The cut falls between whole characters by the code page's
// own rules (one byte each in a single-byte page, up to four in UTF-8, one
// or two in a double-byte page): the conversion itself measures how many
// characters fit, and a surrogate pair is never split.
bool ConvertFriendlyName(const OLECHAR* pwszName, char (&szOut)[CMediaPlayer::kNameBufferSize]) {
    std::memset(szOut, 0, sizeof(szOut));
    const int iNeeded = WideCharToMultiByte(CP_ACP, 0, pwszName, -1, nullptr, 0, nullptr, nullptr);
    if (iNeeded <= 0) return false;
    if (iNeeded <= CMediaPlayer::kNameBufferSize)
        return WideCharToMultiByte(CP_ACP, 0, pwszName, -1, szOut, CMediaPlayer::kNameBufferSize,
                                   nullptr, nullptr) > 0;
    // A name longer than the buffer is cut, not lost: the most units whose
    // conversion fits (the byte count grows with the units).
    const int iMaxBytes = CMediaPlayer::kNameBufferSize - 1;
    int iLow = 0;
    int iHigh = WideLength(pwszName);
    while (iLow < iHigh) {
        const int iMid = iLow + (iHigh - iLow + 1) / 2;
        const int iBytes = AnsiBytes(pwszName, iMid);
        if (iBytes > 0 && iBytes <= iMaxBytes)
            iLow = iMid;
        else
            iHigh = iMid - 1;
    }
    int iUnits = iLow;
    if (iUnits > 0 && pwszName[iUnits - 1] >= 0xD800 && pwszName[iUnits - 1] <= 0xDBFF) --iUnits;
    const int iWritten = iUnits == 0 ? 0
                                     : WideCharToMultiByte(CP_ACP, 0, pwszName, iUnits, szOut,
                                                           iMaxBytes, nullptr, nullptr);
    if (iUnits > 0 && iWritten <= 0) return false;
    szOut[iWritten] = '\0';
    return true;
}

// Reads the friendly name of one device into szName; false when the device
// gives none.
bool ReadFriendlyName(IMoniker* pMoniker, char (&szName)[CMediaPlayer::kNameBufferSize]) {
    CComPtr<IPropertyBag> pBag;
    if (FAILED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                       reinterpret_cast<void**>(&pBag))) ||
        !pBag)
        return false;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    if (FAILED(pBag->Read(OLESTR("FriendlyName"), &var, nullptr))) return false;
    bool bOk = false;
    if (var.vt == VT_BSTR && var.bstrVal) {
        bOk = ConvertFriendlyName(var.bstrVal, szName);
        SysFreeString(var.bstrVal);
    } else {
        VariantClear(&var);  // a bag that answered with another type
    }
    return bOk;
}

}  // namespace

HRESULT CMediaPlayer::CacheCaptureDeviceList() {
    // First, so that the list is empty after any failure below.
    FreeCaptureDeviceNames();

    CComPtr<IEnumMoniker> pEnum;
    if (FAILED(CreateVideoInputEnumerator(pEnum))) return E_FAIL;

    CComPtr<IMoniker> pMoniker;
    while (pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
        char szName[kNameBufferSize];
        if (pMoniker && ReadFriendlyName(pMoniker, szName)) {
            char* pBlock = new (std::nothrow) char[kDeviceNameBlockSize]();
            // Out of memory: the list is emptied, as after any failure. The
            // host's list reports a failure to grow by throwing, and no
            // exception may leave the module.
            bool bAdded = false;
            if (pBlock) {
                std::memcpy(pBlock, szName, sizeof(szName));  // terminated within 260 bytes
                try {
                    lstCaptureDevices_.AddItem(pBlock);
                    bAdded = true;
                } catch (...) {
                    delete[] pBlock;
                }
            }
            if (!bAdded) {
                FreeCaptureDeviceNames();
                return E_OUTOFMEMORY;
            }
        }
        pMoniker.Release();
    }
    // Success also when no name could be read.
    return S_OK;
}

HRESULT CMediaPlayer::FindCaptureDevice(IBaseFilter** ppFilter, int iIndex) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    if (iIndex < 0) return E_FAIL;

    CComPtr<IEnumMoniker> pEnum;
    if (FAILED(CreateVideoInputEnumerator(pEnum))) return E_FAIL;

    // Every moniker of the category counts, also one whose name the list
    // could not read.
    CComPtr<IMoniker> pMoniker;
    for (int i = 0;; ++i) {
        if (pEnum->Next(1, &pMoniker, nullptr) != S_OK || !pMoniker) return E_FAIL;
        if (i == iIndex) break;
        pMoniker.Release();
    }
    IBaseFilter* pFilter = nullptr;
    if (FAILED(pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&pFilter))) ||
        !pFilter)
        return E_FAIL;
    *ppFilter = pFilter;  // the reference passes to the caller
    return S_OK;
}

HRESULT CMediaPlayer::OpenCaptureDevice(IDirect3DDevice9* pDevice) {
    // One graph per player: refuse a player that holds an earlier graph or
    // its renderer, also of a build that failed part way.
    if (pCTR_ || pGraphBuilder_) {
        ReportMessage(mt_text::kCaptureGraphExists);
        return E_FAIL;
    }
    if (iCaptureDeviceIndex_ == kNoCaptureDevice) {
        ReportMessage(mt_text::kCaptureDeviceUnset);
        return E_FAIL;
    }

    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraphBuilder_))) ||
        !pGraphBuilder_)
        return E_FAIL;
    if (FAILED(CoCreateInstance(
            CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
            IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&pCaptureGraphBuilder_))) ||
        !pCaptureGraphBuilder_)
        return E_FAIL;
    if (FAILED(pCaptureGraphBuilder_->SetFiltergraph(pGraphBuilder_))) return E_FAIL;

    // The renderer's life is its reference count, which starts at 0: the
    // local holder keeps it alive until the graph holds it. Should the call
    // end before that, the holder's release ends the renderer, and pCTR_
    // must not point at it any more.
    HRESULT hr = S_OK;
    CTextureRenderer* pRenderer = new (std::nothrow) CTextureRenderer(nullptr, &hr);
    if (!pRenderer) return E_FAIL;
    CComPtr<IBaseFilter> pRendererFilter = pRenderer;
    if (FAILED(hr)) return E_FAIL;
    pRenderer->SetDevice(pDevice);

    CComPtr<IBaseFilter> pDeviceFilter;
    if (FAILED(FindCaptureDevice(&pDeviceFilter, iCaptureDeviceIndex_)) ||
        FAILED(pGraphBuilder_->AddFilter(pDeviceFilter, OLESTR("Video Capture"))) ||
        FAILED(pGraphBuilder_->AddFilter(pRendererFilter, OLESTR("TEXTURERENDERER"))))
        return E_FAIL;  // the renderer, not in the graph, ends with the holder
    // From here the graph keeps the renderer until ReleaseGraph.
    pCTR_ = pRenderer;

    hr = pCaptureGraphBuilder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pDeviceFilter,
                                             nullptr, pRendererFilter);
    pDeviceFilter.Release();  // the graph keeps the device filter
    if (FAILED(hr)) return E_FAIL;

    if (FAILED(QueryControlInterfaces())) return E_FAIL;
    // A live device has no length: its range has no end (an end of 0.0 would
    // count as reached on the first frame). An end given before stays.
    if (fEndPosition_ == 0.0f) fEndPosition_ = EndOfMedia();
    return S_OK;
}
