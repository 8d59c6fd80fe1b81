// GraphWorkers: the threads that carry out the graphs' own work (their
// queued state changes and seeks, the pump of their buses), shared by every
// graph of the process. A graph with nothing to do costs no thread: a
// worker runs a graph's step when the graph is woken (a command queued, a
// bus message, a time it asked for) and the workers end after a while with
// nothing to do.
//
// A step may block (a seek's preroll waits up to seconds), so whenever work
// waits and every worker is inside a step, one more worker starts: no graph
// waits for another's step, and there are never more workers than graphs
// with work at once.
//
// One graph's steps never run at once: a graph woken during its step is
// stepped again after it.
//
// Threads: any. The pool's lock is taken last (inside a graph's workMutex_)
// and is never held while a step runs.
#pragma once

#include <ThreadSafety.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>

namespace quartz {

class GraphWorkers {
public:
    using Clock = std::chrono::steady_clock;
    using StepFn = void (*)(void* context);

    // One graph's place in the pool. Owned by the graph; the pool's to read
    // and write between Add and Remove.
    struct Client {
        StepFn step = nullptr;
        void* context = nullptr;
        bool added = false;
        bool queued = false;   // waiting for a worker
        bool running = false;  // a worker runs its step
        bool again = false;    // woken during its step
        Clock::time_point timer = Clock::time_point::max();
    };

    static GraphWorkers& Shared();

    // The client's steps may run from now on.
    void Add(Client* client, StepFn step, void* context);
    // Its step runs soon.
    void Wake(Client* client);
    // Its step runs at `when` (or before, when woken sooner). The earliest
    // time asked for wins.
    void WakeAt(Client* client, Clock::time_point when);
    // No step of the client runs after this returns (one under way ends
    // first). Never from within the client's own step.
    void Remove(Client* client);

    // For tests: the workers alive now.
    int WorkerCount();

private:
    GraphWorkers() = default;
    void MakeReady(Client* client) REQUIRES(mutex_);
    void SpawnWorker() REQUIRES(mutex_);
    void WorkerLoop();

    CMutex mutex_;
    std::condition_variable cv_;        // work for the workers
    std::condition_variable stepDone_;  // a step ended (Remove waits for it)
    std::vector<Client*> clients_ GUARDED_BY(mutex_);
    std::deque<Client*> ready_ GUARDED_BY(mutex_);
    int workers_ GUARDED_BY(mutex_) = 0;
    int running_ GUARDED_BY(mutex_) = 0;  // workers inside a step
};

}  // namespace quartz
