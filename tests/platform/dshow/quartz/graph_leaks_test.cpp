// No GStreamer object outlives the graph manager that made it. GStreamer's
// leaks tracer records every object and mini object created and finalised;
// after a warm-up opening (which makes the process-wide ones: plugins'
// types, the system clock, pools), every object alive after further openings
// were released must have been alive before them.
#include <gst/gst.h>

#include <map>
#include <string>

#include "graph_fixture.h"

namespace {

using test_media::Clip;

// The tracer is chosen when GStreamer starts: before any graph is made.
GstTracer* LeaksTracer() {
    static GstTracer* tracer = [] {
        g_setenv("GST_TRACERS", "leaks", TRUE);
        gst_init(nullptr, nullptr);
        GstTracer* found = nullptr;
        GList* tracers = gst_tracing_get_active_tracers();
        for (GList* l = tracers; l; l = l->next) {
            if (std::string(G_OBJECT_TYPE_NAME(l->data)) == "GstLeaksTracer" && !found)
                found = GST_TRACER(gst_object_ref(l->data));
        }
        g_list_free_full(tracers, gst_object_unref);
        return found;
    }();
    return tracer;
}

// The objects made since the tracer's last checkpoint and still alive, by
// type. The checkpoint lists every object created and every object finalised
// since the one before (an address once per life), so an address alive now
// and born since is one created more often than it was removed. (The
// tracer's list of live objects is not used: taking it holds references of
// its own to objects being finalised.)
// Lives: address -> (created - removed, type), added up over checkpoints.
using Lives = std::map<std::string, std::pair<int, std::string>>;

std::map<std::string, int> CreatedAndAlive(GstTracer* tracer, Lives& lives) {
    std::map<std::string, int> alive;
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
    if (!checkpoint) {
        alive["(no checkpoint from the tracer)"] = 1;
        return alive;
    }
    for (const auto& [field, step] :
         {std::pair{"objects-created-list", 1}, std::pair{"objects-removed-list", -1}}) {
        const GValue* list = gst_structure_get_value(checkpoint, field);
        const guint n = list ? gst_value_list_get_size(list) : 0;
        for (guint i = 0; i < n; ++i) {
            const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
            const gchar* address = entry ? gst_structure_get_string(entry, "address") : nullptr;
            const gchar* type = entry ? gst_structure_get_string(entry, "type-name") : nullptr;
            if (!address) continue;
            auto& life = lives[address];
            life.first += step;
            if (type && step > 0) life.second = type;
        }
    }
    gst_structure_free(checkpoint);
    for (const auto& [address, life] : lives)
        if (life.first > 0) ++alive[life.second];
    return alive;
}

class GraphLeaksTest : public ::testing::Test {
protected:
    void SetUp() override {
        tracer_ = LeaksTracer();
        ASSERT_NE(tracer_, nullptr) << "GStreamer's leaks tracer is not available";
        CoInitialize(nullptr);
    }

    // Builds a graph on the clip, plays a few frames, stops and releases it.
    void OpenPlayAndRelease(Clip clip, bool withSound) {
        const std::string path = test_media::PathOf(clip);
        ASSERT_FALSE(path.empty());
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, IID_IGraphBuilder, nullptr,
                                               CLSCTX_INPROC_SERVER));
        RecordingRenderer* renderer = RecordingRenderer::Create();
        ASSERT_EQ(S_OK, graph->AddFilter(renderer->Filter(), OLESTR("TEXTURERENDERER")));
        CComPtr<IBaseFilter> source;
        CComPtr<IPin> output;
        ASSERT_EQ(S_OK, graph->AddSourceFilter(Wide(path).c_str(), OLESTR("SOURCE"), &source));
        ASSERT_EQ(S_OK, source->FindPin(OLESTR("Output"), &output));
        if (withSound) {
            ASSERT_EQ(S_OK, graph->Render(output));
        } else {
            CComPtr<IPin> in;
            ASSERT_EQ(S_OK, renderer->Filter()->FindPin(OLESTR("In"), &in));
            ASSERT_EQ(S_OK, graph->Connect(output, in));
        }
        CComPtr<IMediaControl> control;
        ASSERT_EQ(S_OK,
                  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
        ASSERT_EQ(S_OK, control->Run());
        EXPECT_TRUE(renderer->WaitForFrames(3, 5000));
        CComPtr<IMediaSeeking> seeking;
        ASSERT_EQ(S_OK,
                  graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
        LONGLONG start = kUnitsPerSecond;
        EXPECT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning));
        control->Stop();
        seeking.Release();
        control.Release();
        output.Release();
        source.Release();
        graph.Release();
        renderer->Release();
    }

    GstTracer* tracer_ = nullptr;
};

// Sound and video, video alone, and a format converted by videoconvert.
struct Opening {
    Clip clip;
    bool withSound;
};
constexpr Opening kOpenings[] = {
    {Clip::Mp4H264Aac, true}, {Clip::WebmVp8Vorbis, false}, {Clip::Mp4TenBit, true}};

TEST_F(GraphLeaksTest, NoGStreamerObjectOutlivesItsGraph) {
    const LONG liveComAtStart = StandInLiveObjectCount();
    // The first use of an element type makes its class (pad templates, caps)
    // for the rest of the process: each opening once before tracking.
    for (const Opening& o : kOpenings)
        ASSERT_NO_FATAL_FAILURE(OpenPlayAndRelease(o.clip, o.withSound));
    g_signal_emit_by_name(tracer_, "activity-start-tracking");
    for (int round = 0; round < 2; ++round)
        for (const Opening& o : kOpenings)
            ASSERT_NO_FATAL_FAILURE(OpenPlayAndRelease(o.clip, o.withSound));

    // A streaming thread gives up its task's last reference a moment after
    // the state change that ended it has returned: wait a little (bounded)
    // for such stragglers before calling anything a leak.
    Lives lives;
    std::map<std::string, int> leaked = CreatedAndAlive(tracer_, lives);
    for (int wait = 0; !leaked.empty() && wait < 60; ++wait) {
        g_usleep(50 * 1000);
        leaked = CreatedAndAlive(tracer_, lives);
    }
    g_signal_emit_by_name(tracer_, "activity-stop-tracking");
    std::string report;
    for (const auto& [type, count] : leaked) report += " " + type + " x" + std::to_string(count);
    EXPECT_TRUE(leaked.empty()) << "alive after their graphs were released:" << report;
    EXPECT_EQ(StandInLiveObjectCount(), liveComAtStart);
}

}  // namespace
