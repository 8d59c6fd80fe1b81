// PipelineSignals: MediaPipeline's handlers of GStreamer's signals, app sink
// callbacks and bus sync handler, with GStreamer's exact signatures. Private
// to the pipeline's sources (MediaPipeline.cpp connects them,
// PipelineSignals.cpp and PipelineBus.cpp define them).
//
// Each runs on a streaming thread (source-setup on the thread that starts
// the source; the bus sync handler on whichever thread posts): it links the
// branch it is given or records what it saw under the pipeline's
// streamMutex_, and returns; none waits for the host or changes the
// pipeline's state.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

GST_DEBUG_CATEGORY_EXTERN(mt_graph_debug);

namespace quartz {

// Whether the machine has a sound output to play on (a sound server or a
// playback device); without one the sound goes to a clocked fake sink.
bool MachineHasSoundOutput();

// GCallback from a handler of any signature (the signal's own).
template <class F>
GCallback AsGCallback(F f) {
    return reinterpret_cast<GCallback>(reinterpret_cast<void (*)()>(f));
}

struct PipelineSignals {
    // uridecodebin / decodebin: a stream's pad, linked to its branch.
    static void PadAdded(GstElement*, GstPad* pad, gpointer data);
    static void NoMorePads(GstElement*, gpointer data);
    // With sound off, audio streams stop before a parser or decoder.
    static gboolean AutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data);
    // The decoders to try for caps, best first (see the source).
    static GValueArray* AutoplugFactories(GstElement*, GstPad*, GstCaps* caps, gpointer data);
    // A network source's time-outs, transport and trust.
    static void SourceSetup(GstElement*, GstElement* source, gpointer data);
    // What reaches the bus's queue (PipelineBus.cpp).
    static GstBusSyncReply BusSync(GstBus*, GstMessage* message, gpointer data);
    static GstBusSyncReply BusSyncReply(GstMessage* message);
    // A decoder's thread count.
    static void DeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data);
    static void AppSinkEos(GstAppSink*, gpointer data);
    static GstFlowReturn AppSinkData(GstAppSink*, gpointer data);
};

}  // namespace quartz
