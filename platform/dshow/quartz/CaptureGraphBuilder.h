// CaptureGraphBuilder: the capture graph builder (CLSID_CaptureGraphBuilder2,
// ICaptureGraphBuilder2) for graphs of this library.
//
// Implements SetFiltergraph / GetFiltergraph (the builder holds a reference
// to the graph, as DirectShow's does, until it is released), FindPin on a
// capture filter, and RenderStream(PIN_CATEGORY_CAPTURE or
// PIN_CATEGORY_PREVIEW or none, MEDIATYPE_Video or none, source, no
// intermediate filter, renderer): the source's capture pin is connected to
// the renderer's free input pin through the graph (IGraphBuilder::Connect),
// which returns once the renderer has its media type. A source that is not
// in the graph yet is added first. Not implemented (E_NOTIMPL): an
// intermediate filter, rendering to a default renderer (no renderer given),
// capture files, stream control, FindInterface.
//
// Threads: the host's.
#pragma once

#include <windows.h>

namespace quartz {

// A new capture graph builder queried for riid.
HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv);

}  // namespace quartz
