/*
 * Writes pictures as PNG files on a background thread, so that Write returns without waiting for
 * the disk. Write and Reserve queue work, Run takes it in order, and TakeFinished collects the
 * outcomes. A used pixel buffer is kept in spare_ for TakeSpare to hand out again.
 */
#include "SnapshotWriter.h"

#include <utility>

#include "PngWriter.h"

namespace vantor {
// Waits until queued pictures are written; their outcomes are dropped.
SnapshotWriter::~SnapshotWriter() { Finish(); }

void SnapshotWriter::Write(Picture picture, std::vector<Job> jobs) {
    CMutexLock lock(mutex_);
    queue_.push_back(Work{std::move(picture), std::move(jobs)});
    Start();
}

void SnapshotWriter::Reserve(size_t bytes) {
    CMutexLock lock(mutex_);
    if (spare_.rgba.capacity() >= bytes) return;
    Work work;
    work.reserve = bytes;
    queue_.push_back(std::move(work));
    Start();
}

Picture SnapshotWriter::TakeSpare() {
    CMutexLock lock(mutex_);
    return std::exchange(spare_, Picture{});
}

void SnapshotWriter::Start() {
    // Needs mutex_ held. Finish joins the thread, so later work starts a new one; with quit_ still
    // set, that one would exit once the queue ran empty, leaving thread_ joinable and later work
    // untaken.
    if (!thread_.joinable()) {
        quit_ = false;
        thread_ = std::thread(&SnapshotWriter::Run, this);
    }
    changed_.notify_all();
}

std::vector<SnapshotWriter::Outcome> SnapshotWriter::TakeFinished() {
    CMutexLock lock(mutex_);
    return std::exchange(finished_, {});
}

std::vector<SnapshotWriter::Outcome> SnapshotWriter::Finish() {
    {
        CMutexUniqueLock lock(mutex_);
        // An empty queue is not enough: Run removes the last work before writing it, and busy_
        // covers that time.
        changed_.wait(lock.Native(),
                      [this]() REQUIRES(mutex_) { return queue_.empty() && !busy_; });
        quit_ = true;
        changed_.notify_all();
    }
    // Joined without the lock, which Run needs to wake up and see quit_.
    if (thread_.joinable()) thread_.join();
    return TakeFinished();
}

void SnapshotWriter::Run() {
    if (onThread_) onThread_();
    CMutexUniqueLock lock(mutex_);
    for (;;) {
        changed_.wait(lock.Native(),
                      [this]() REQUIRES(mutex_) { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;  // quit_, and nothing left to write
        Work work = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.Unlock();
        // A reserve carries no jobs, so the loop below does nothing and the buffer goes on to
        // spare_.
        if (work.reserve) {
            // Every page written once, here rather than on the reader's thread.
            work.picture.rgba.assign(work.reserve, 0);
        }
        std::vector<Outcome> outcomes;
        for (Job& job : work.jobs) {
            Outcome outcome;
            outcome.written =
                WritePngRgba(job.path, work.picture.rgba.data(), work.picture.width,
                             work.picture.height, work.picture.Pitch(), &outcome.error);
            outcome.job = std::move(job);
            outcomes.push_back(std::move(outcome));
        }
        lock.Lock();
        busy_ = false;
        for (Outcome& outcome : outcomes) finished_.push_back(std::move(outcome));
        if (work.picture.rgba.capacity() > spare_.rgba.capacity()) spare_ = std::move(work.picture);
        changed_.notify_all();
    }
}

}  // namespace vantor
