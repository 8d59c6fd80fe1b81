/*
 * Runs the steps of registered clients on detached threads that start on demand and end when idle.
 * Wake puts a client at the back of a ready list, and WakeAt sets a time that a free worker's loop
 * turns into such a wake. WorkerLoop takes the front client, runs its step with mutex_ released,
 * then queues it again if it was woken meanwhile. A client must be added first, as wakes before
 * that are dropped.
 */
#include "GraphWorkers.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace quartz {
namespace {

// How long a worker with nothing to do waits for work before it ends.
constexpr auto kIdleExit = std::chrono::seconds(2);

}  // namespace

GraphWorkers& GraphWorkers::Shared() {
    // Never destroyed: workers may still be waiting at the process's exit.
    static GraphWorkers* const shared = new GraphWorkers();
    return *shared;
}

// Queues nothing: the first step needs a Wake or a WakeAt.
void GraphWorkers::Add(Client* client, StepFn step, void* context) {
    CMutexLock lock(mutex_);
    client->step = step;
    client->context = context;
    client->added = true;
    client->queued = false;
    client->running = false;
    client->again = false;
    client->timer = Clock::time_point::max();
    clients_.push_back(client);
}

void GraphWorkers::Wake(Client* client) {
    CMutexLock lock(mutex_);
    MakeReady(client);
}

void GraphWorkers::WakeAt(Client* client, Clock::time_point when) {
    CMutexLock lock(mutex_);
    // With a timer due in 50 ms, a request for 150 ms is dropped; the step has to ask again.
    if (!client->added || when >= client->timer) return;
    client->timer = when;
    if (workers_ - running_ == 0)
        SpawnWorker();
    else
        cv_.notify_all();
}

void GraphWorkers::Remove(Client* client) {
    CMutexUniqueLock lock(mutex_);
    if (!client->added) return;
    // Cleared before the wait below, which releases the lock: a wake arriving then is ignored, and
    // the worker cannot requeue the client after its step.
    client->added = false;
    client->timer = Clock::time_point::max();
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    if (client->queued) {
        ready_.erase(std::remove(ready_.begin(), ready_.end(), client), ready_.end());
        client->queued = false;
    }
    stepDone_.wait(lock.Native(), [client] { return !client->running; });
    client->again = false;
}

int GraphWorkers::WorkerCount() {
    CMutexLock lock(mutex_);
    return workers_;
}

void GraphWorkers::MakeReady(Client* client) {
    if (!client->added) return;
    // Queuing it now would let a second worker enter the same step. Several wakes during one step
    // add up to one more step.
    if (client->running) {
        client->again = true;
        return;
    }
    if (client->queued) return;
    client->queued = true;
    ready_.push_back(client);
    if (workers_ - running_ == 0) {
        SpawnWorker();
        return;
    }
    cv_.notify_all();
}

void GraphWorkers::SpawnWorker() {
    try {
        std::thread(&GraphWorkers::WorkerLoop, this).detach();
        // Counted while the caller still holds the lock, so a further wake sees a free worker
        // before the new thread has run at all.
        ++workers_;
    } catch (const std::system_error&) {
        // The workers there are take the work in turn.
    }
}

void GraphWorkers::WorkerLoop() {
    pthread_setname_np(pthread_self(), "graph-work");
    CMutexUniqueLock lock(mutex_);
    Clock::time_point idleSince = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point earliest = Clock::time_point::max();
        for (Client* client : clients_) {
            if (client->timer <= now) {
                client->timer = Clock::time_point::max();
                MakeReady(client);
            } else {
                earliest = std::min(earliest, client->timer);
            }
        }
        if (!ready_.empty()) {
            Client* client = ready_.front();
            ready_.pop_front();
            client->queued = false;
            client->running = true;
            ++running_;
            // This step may block: work still waiting gets a worker free
            // to take it.
            if (!ready_.empty() && workers_ - running_ == 0) SpawnWorker();
            lock.Unlock();
            client->step(client->context);
            lock.Lock();
            --running_;
            // Must come before MakeReady, which would otherwise just set again and leave the
            // client unqueued.
            client->running = false;
            if (client->again) {
                client->again = false;
                MakeReady(client);
            }
            stepDone_.notify_all();
            idleSince = Clock::now();
            continue;
        }
        const Clock::time_point exitAt = idleSince + kIdleExit;
        // A time asked for keeps one worker that is free to keep it.
        if (now >= exitAt && (earliest == Clock::time_point::max() || workers_ - running_ > 1)) {
            // Leaves the count under the lock, so the next wake knows whether it must start a
            // worker.
            --workers_;
            return;
        }
        cv_.wait_until(lock.Native(), std::min(earliest, exitAt));
    }
}

}  // namespace quartz
