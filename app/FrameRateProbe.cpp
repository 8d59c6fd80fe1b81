/*
 * Loads the media into a DirectShow filter graph and connects its video to a recording renderer.
 * Negotiating that connection is enough: CheckMediaType accepts a type, SetMediaType stores its
 * frame duration, and ProbeVideoFrameRate converts the duration to frames per second. Every
 * failure on the way gives 0.0.
 */
#include "FrameRateProbe.h"

#include <streams.h>

#include <atlbase.h>
#include <cguid.h>

#include <vector>

namespace vantor {
namespace {

// Takes the 24-bit RGB video that the module's renderer takes, records its
// type and draws nothing. The graph is never run.
class TypeRecorder : public CBaseVideoRenderer {
 public:
  explicit TypeRecorder(HRESULT* phr)
      : CBaseVideoRenderer(GUID_NULL, nullptr, nullptr, phr) {}

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    // The length and pointer checks matter beyond filtering: SetMediaType casts the format block
    // to VIDEOINFOHEADER without checking again.
    if (!pmt || *pmt->Type() != MEDIATYPE_Video || *pmt->Subtype() != MEDIASUBTYPE_RGB24 ||
        *pmt->FormatType() != FORMAT_VideoInfo || pmt->FormatLength() < sizeof(VIDEOINFOHEADER) ||
        !pmt->Format()) {
      return E_FAIL;
    }
    return S_OK;
  }

  HRESULT SetMediaType(const CMediaType* pmt) override {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format());
    avgTimePerFrame_ = info->AvgTimePerFrame;
    return CBaseVideoRenderer::SetMediaType(pmt);
  }

  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

  REFERENCE_TIME AvgTimePerFrame() const { return avgTimePerFrame_; }

 private:
  REFERENCE_TIME avgTimePerFrame_ = 0;
};

// Connects each output pin of `source` to `input` until one takes.
bool ConnectAnyOutput(IGraphBuilder* graph, IBaseFilter* source, IPin* input) {
  CComPtr<IEnumPins> pins;
  if (FAILED(source->EnumPins(&pins)) || !pins) return false;
  // The pins first, then the connections: connecting may change the list.
  std::vector<CComPtr<IPin>> outputs;
  for (;;) {
    CComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1) break;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
      outputs.push_back(pin);
    }
  }
  for (const CComPtr<IPin>& pin : outputs) {
    // Connect may insert decoders and converters between the two pins, so a compressed output can
    // still arrive as RGB24.
    if (SUCCEEDED(graph->Connect(pin, input))) return true;
  }
  return false;
}

}  // namespace

double ProbeVideoFrameRate(const std::string& media) {
  if (media.empty() || media.size() >= MAX_PATH) return 0.0;
  WCHAR name[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, 0, media.c_str(), -1, name, MAX_PATH) == 0) return 0.0;

  const HRESULT init = CoInitialize(nullptr);
  double fps = 0.0;
  {
    // This scope ends before CoUninitialize, so that the smart pointers release their COM objects
    // while COM is still up.
    CComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    HRESULT made = S_OK;
    auto* recorder = new TypeRecorder(&made);
    // A new filter starts with no references; this pointer takes the first and keeps `recorder`
    // valid.
    CComPtr<IBaseFilter> renderer = static_cast<IBaseFilter*>(recorder);
    CComPtr<IBaseFilter> source;
    CComPtr<IPin> input;
    if (SUCCEEDED(hr) && graph && SUCCEEDED(made) &&
        SUCCEEDED(graph->AddFilter(renderer, OLESTR("PROBE"))) &&
        SUCCEEDED(graph->AddSourceFilter(name, OLESTR("SOURCE"), &source)) && source &&
        SUCCEEDED(renderer->FindPin(OLESTR("In"), &input)) && input &&
        ConnectAnyOutput(graph, source, input) && recorder->AvgTimePerFrame() > 0) {
      // Durations are in units of 100 ns: 400000 gives 25.0. The test for > 0 above rules out
      // dividing by zero.
      fps = 1.0e7 / static_cast<double>(recorder->AvgTimePerFrame());
    }
    // The graph holds the filters; releasing it, unrun, frees them all.
  }
  // S_FALSE, for a thread already initialised, also counts as success and needs its matching call.
  if (SUCCEEDED(init)) CoUninitialize();
  return fps;
}

}  // namespace vantor
