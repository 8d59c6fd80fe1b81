// Several graphs in one process share the machine: the decoders of all of
// them together get about as many threads as the process may run on, no
// graph keeps a streaming thread that only waits (typefind's task once the
// demuxer pulls through it), and the graphs' own work (their state changes,
// seeks and buses) runs on workers they share rather than a thread each.
#include <sched.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graph_fixture.h"

namespace {

// The process's threads, all of them or those whose name starts with prefix.
int CountThreads(const std::string& prefix = "") {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// The names of the process's threads, for a failure's message.
std::string ThreadNames() {
    std::string names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names += name + ", ";
    }
    closedir(dir);
    return names;
}

// The graphs' shared workers end a while after their work is done; waits
// (at most ms) until no more than `most` are left.
bool WaitForWorkersAtMost(int most, int ms) {
    for (int waited = 0; CountThreads("graph-work") > most; waited += 20) {
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// One paused graph of a clip into a recording renderer.
struct PausedGraph {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    RecordingRenderer* renderer = nullptr;

    bool Open(test_media::Clip clip) {
        if (FAILED(graph.CoCreateInstance(CLSID_FilterGraph, IID_IGraphBuilder, nullptr,
                                          CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)))
            return false;
        renderer = RecordingRenderer::Create();
        CComPtr<IBaseFilter> source;
        CComPtr<IPin> output, in;
        if (FAILED(graph->AddFilter(renderer->Filter(), OLESTR("TEXTURERENDERER"))) ||
            FAILED(graph->AddSourceFilter(Wide(test_media::PathOf(clip)).c_str(), OLESTR("SOURCE"),
                                          &source)) ||
            FAILED(source->FindPin(OLESTR("Output"), &output)) ||
            FAILED(renderer->Filter()->FindPin(OLESTR("In"), &in)) ||
            FAILED(graph->Connect(output, in)) ||
            FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))))
            return false;
        OAFilterState state = State_Stopped;
        control->Pause();
        return control->GetState(10000, &state) == S_OK && state == State_Paused;
    }
    ~PausedGraph() {
        if (control) control->Stop();
        control.Release();
        graph.Release();
        if (renderer) renderer->Release();
    }
};

TEST(GraphShareTest, DecodersShareTheCpusAndNoGraphKeepsAParkedTypefindThread) {
    CoInitialize(nullptr);
    const LONG liveAtStart = StandInLiveObjectCount();
    {
        // A warm-up graph: GStreamer's process-wide threads exist before counting.
        PausedGraph warm;
        ASSERT_TRUE(warm.Open(test_media::Clip::Mp4H264Aac));
    }
    constexpr int kGraphs = 4;
    const int before = CountThreads();
    {
        std::vector<std::unique_ptr<PausedGraph>> graphs;
        for (int i = 0; i < kGraphs; ++i) {
            graphs.push_back(std::make_unique<PausedGraph>());
            ASSERT_TRUE(graphs.back()->Open(test_media::Clip::Mp4H264Aac)) << "graph " << i;
        }
        // Each graph has three threads of its own (the delivery thread, the
        // demuxer's and the decoder's queue); the decoders' own
        // threads add up to the CPUs over 1 + 1/2 + 1/3 + 1/4 (each decoder
        // gets the CPUs divided by the graphs alive when it opens). A decoder
        // with every CPU in each graph would add 4 x CPUs.
        const int cpus = AllowedCpus();
        int decoderThreads = 0;
        for (int i = 1; i <= kGraphs; ++i) decoderThreads += cpus / i > 1 ? cpus / i : 0;
        EXPECT_TRUE(WaitForWorkersAtMost(2, 10000));
        const int added = CountThreads() - before;
        EXPECT_LE(added, kGraphs * 3 + decoderThreads + 2) << "CPUs " << cpus;
        // Idle threads of GStreamer's pool keep the name of their last task
        // (GLib keeps two idle ones); a parked task holds one per graph.
        EXPECT_LT(CountThreads("typefind"), kGraphs);
    }
    EXPECT_EQ(liveAtStart, StandInLiveObjectCount());
    CoUninitialize();
}

// Graphs playing, seeking and pausing at once, each answered by the shared
// workers: every graph gets its frames and reaches the state asked for, and
// threads the graphs start themselves are their delivery threads, not one
// more per graph.
TEST(GraphShareTest, PlayingGraphsShareTheWorkersThatCarryOutTheirCommands) {
    CoInitialize(nullptr);
    const LONG liveAtStart = StandInLiveObjectCount();
    {
        PausedGraph warm;
        ASSERT_TRUE(warm.Open(test_media::Clip::Mp4H264Aac));
    }
    constexpr int kGraphs = 8;
    {
        std::vector<std::unique_ptr<PausedGraph>> graphs;
        for (int i = 0; i < kGraphs; ++i) {
            graphs.push_back(std::make_unique<PausedGraph>());
            ASSERT_TRUE(graphs.back()->Open(test_media::Clip::Mp4H264Aac)) << "graph " << i;
        }
        for (auto& g : graphs) ASSERT_EQ(S_OK, g->control->Run());
        for (int i = 0; i < kGraphs; ++i)
            EXPECT_TRUE(graphs[i]->renderer->WaitForFrames(3, 10000)) << "graph " << i;
        // While they play, the workers the starts needed at once end.
        EXPECT_TRUE(WaitForWorkersAtMost(2, 10000));
        // The threads the graphs start themselves keep the process's name
        // (GStreamer's name theirs): the host's and each graph's delivery
        // thread, no second one per graph.
        std::string process;
        std::getline(std::ifstream("/proc/self/comm"), process);
        EXPECT_LE(CountThreads(process), 1 + kGraphs + 2) << "threads: " << ThreadNames();
        // A seek of each running graph back to its start, then a pause: all
        // of them queued at once, carried out by the workers.
        for (auto& g : graphs) {
            CComPtr<IMediaSeeking> seeking;
            ASSERT_EQ(S_OK, g->graph->QueryInterface(IID_IMediaSeeking,
                                                     reinterpret_cast<void**>(&seeking)));
            LONGLONG start = 0;
            EXPECT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning));
            g->renderer->ResetCounts();
        }
        for (int i = 0; i < kGraphs; ++i)
            EXPECT_TRUE(graphs[i]->renderer->WaitForFrames(2, 10000)) << "graph " << i;
        for (auto& g : graphs) EXPECT_EQ(S_OK, g->control->Pause());
        for (int i = 0; i < kGraphs; ++i) {
            OAFilterState state = State_Running;
            EXPECT_EQ(S_OK, graphs[i]->control->GetState(10000, &state)) << "graph " << i;
            EXPECT_EQ(State_Paused, state) << "graph " << i;
        }
    }
    EXPECT_EQ(liveAtStart, StandInLiveObjectCount());
    CoUninitialize();
}

}  // namespace
