// What the process holds of the machine, read from /proc: open file
// descriptors, threads and resident memory. Resource tests and the cycle
// benchmark compare these before and after many openings of media.
#pragma once

#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace process_resources {

// Entries of a /proc directory, "." and ".." not counted; -1 when unreadable.
inline int CountEntries(const char* directory) {
    DIR* dir = opendir(directory);
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    closedir(dir);
    return count;
}

// Open descriptors, not counting the one that reads the directory.
inline int OpenDescriptors() {
    const int n = CountEntries("/proc/self/fd");
    return n < 0 ? n : n - 1;
}

inline int Threads() { return CountEntries("/proc/self/task"); }

// Resident memory in KiB (VmRSS), or -1. Free heap pages go back to the
// system first: each thread's malloc arena keeps what it freed, and which
// thread last freed a frame decides how much stays resident, which says
// nothing about what the process still holds.
inline long ResidentKiB() {
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

struct Snapshot {
    int descriptors = 0;
    int threads = 0;
    long residentKiB = 0;
};

inline Snapshot Take() { return Snapshot{OpenDescriptors(), Threads(), ResidentKiB()}; }

// GStreamer's streaming threads end a little after the state change that
// stops them, and GLib's pools keep idle threads for a while: waits (bounded)
// until `settled` holds for a fresh snapshot, and returns the last one taken.
inline Snapshot WaitUntil(const std::function<bool(const Snapshot&)>& settled,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    Snapshot s = Take();
    while (!settled(s) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s = Take();
    }
    return s;
}

}  // namespace process_resources
