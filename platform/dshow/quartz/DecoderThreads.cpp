/*
 * Keeps a process-wide count of joined graphs and divides the CPUs by it on request. A share's own
 * flag lets it move the count by one at most.
 */
#include "DecoderThreads.h"

#include <glib.h>

#include <sched.h>

#include <algorithm>
#include <atomic>

namespace quartz {
namespace {

std::atomic<int> liveGraphs{0};

}  // namespace

int ProcessCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return static_cast<int>(g_get_num_processors());
}

int DecoderThreadsNow() {
    // Read once, so a later change of affinity goes unseen.
    static const int cpus = ProcessCpuCount();
    const int graphs = std::max(1, liveGraphs.load(std::memory_order_relaxed));
    // 8 CPUs and 3 graphs give 2.
    return std::max(1, cpus / graphs);
}

void DecoderShare::Join() {
    if (joined_) return;
    joined_ = true;
    liveGraphs.fetch_add(1, std::memory_order_relaxed);
}

void DecoderShare::Leave() {
    if (!joined_) return;
    joined_ = false;
    liveGraphs.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace quartz
