// Writes snapshots as PNG files on a thread of its own, so that the host's
// frame loop does not stand still while a picture is encoded and written (a
// 2160p picture takes a fifth of a second and more): the loop reads the
// texture back, hands the picture over and binds the next frame on time.
//
// Each picture handed over is written to every path given with it, in the
// order handed over; the outcome of each path comes back through
// TakeFinished (without waiting) or Finish (after the last write).
//
// Reading a picture back into a buffer the process has not touched yet
// costs its page faults on top of the copy (tens of milliseconds at 2160p on
// a busy machine): the writer keeps a written picture's buffer for the next
// read-back (TakeSpare), and can make one ready beforehand (Reserve).
//
// Threads: one owner thread calls every member; the writer thread only
// encodes and writes files.
#pragma once

#include <condition_variable>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <ThreadSafety.h>

#include "HostPlatform.h"

namespace vantor {

class SnapshotWriter {
public:
    struct Job {
        std::string path;
        // Handed back with the outcome (the progress line that tells of it).
        std::string note;
    };
    struct Outcome {
        Job job;
        bool written = false;
        std::string error;  // when not written
    };

    // onThread: run first on the writer's thread (its priority), or null.
    explicit SnapshotWriter(void (*onThread)() = nullptr) : onThread_(onThread) {}
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;
    // Writes whatever was handed over and not yet written.
    ~SnapshotWriter();

    // Queues the picture for each job's path; returns at once.
    void Write(Picture picture, std::vector<Job> jobs) EXCLUDES(mutex_);
    // Has the writer's thread make a buffer of this many bytes ready for
    // TakeSpare, unless one is.
    void Reserve(size_t bytes) EXCLUDES(mutex_);
    // A picture whose buffer is free for a read-back (its contents are
    // stale); an empty one when none is.
    Picture TakeSpare() EXCLUDES(mutex_);
    // The outcomes so far that were not taken yet.
    std::vector<Outcome> TakeFinished() EXCLUDES(mutex_);
    // Waits until every picture handed over is written; its outcomes and
    // those not taken yet.
    std::vector<Outcome> Finish() EXCLUDES(mutex_);

private:
    struct Work {
        Picture picture;
        std::vector<Job> jobs;
        size_t reserve = 0;  // no jobs: make a spare of this many bytes
    };
    void Start() REQUIRES(mutex_);
    void Run() EXCLUDES(mutex_);

    void (*const onThread_)();
    CMutex mutex_;
    std::condition_variable changed_;
    std::deque<Work> queue_ GUARDED_BY(mutex_);
    std::vector<Outcome> finished_ GUARDED_BY(mutex_);
    Picture spare_ GUARDED_BY(mutex_);
    bool busy_ GUARDED_BY(mutex_) = false;  // a picture is being written
    bool quit_ GUARDED_BY(mutex_) = false;
    std::thread thread_;  // started with the first picture; the owner's
};

}  // namespace vantor
