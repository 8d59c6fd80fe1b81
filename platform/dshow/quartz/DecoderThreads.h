// DecoderThreads: the process's CPUs shared among the decoders of all live
// graphs. Each graph holds a DecoderShare while its pipeline exists; a
// decoder gets, when it is added, the CPUs the process may run on divided
// by the graphs alive then (at least one thread). One graph alone decodes on
// every CPU; 32 graphs on 4 CPUs decode on one thread each instead of 32 x 4
// threads that only wait for one another (and keep frames of their own).
//
// A decoder's threads are fixed when it opens: graphs opened earlier keep
// what they were given.
//
// Threads: any; the count is atomic.
#pragma once

namespace quartz {

// The CPUs this process may run on (its affinity).
int ProcessCpuCount();

// Threads for a decoder added now.
int DecoderThreadsNow();

// One live graph while joined; Leave is idempotent and the destructor
// leaves.
class DecoderShare {
public:
    DecoderShare() = default;
    DecoderShare(const DecoderShare&) = delete;
    DecoderShare& operator=(const DecoderShare&) = delete;
    ~DecoderShare() { Leave(); }

    void Join();
    void Leave();

private:
    bool joined_ = false;
};

}  // namespace quartz
