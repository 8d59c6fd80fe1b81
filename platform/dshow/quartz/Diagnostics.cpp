#include "Diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quartz {
namespace {

// Each thread's last detail, by thread id rather than in thread-local
// storage: this library is loaded at run time and may be unloaded again, and
// the thread-local storage of such a library is freed by the C library on
// its own terms, behind the back of the tools that check this code for
// leaks and races (they then read freed memory). Threads that wrote a detail
// and never asked for it (the graphs' workers) leave theirs; the table keeps
// at most kMaxDetails.
constexpr size_t kMaxDetails = 64;
std::mutex gDetailMutex;
std::unordered_map<std::thread::id, std::string> gDetails;

// The line written last, by any thread: a source that fails the same way at
// every attempt to reconnect says so once.
std::mutex gWrittenMutex;
std::string gLastWritten;

}  // namespace

std::string UriForMessages(const std::string& uri) {
    const size_t scheme = uri.find("://");
    const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t hostEnd = std::min(uri.find_first_of("/?#", authority), uri.size());
    const size_t at = uri.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
    if (at == std::string::npos || at < authority || at >= hostEnd) return uri;
    return uri.substr(0, authority) + uri.substr(at + 1);
}

void Diagnose(const std::string& uri, const std::string& detail) {
    {
        std::lock_guard<std::mutex> lock(gDetailMutex);
        const std::thread::id self = std::this_thread::get_id();
        if (gDetails.size() >= kMaxDetails && gDetails.find(self) == gDetails.end())
            gDetails.erase(gDetails.begin());
        gDetails[self] = detail;
    }
    const std::string line = "graph: " + UriForMessages(uri) + ": " + detail + "\n";
    std::lock_guard<std::mutex> lock(gWrittenMutex);
    if (line == gLastWritten) return;
    gLastWritten = line;
    std::fputs(line.c_str(), stderr);
}

std::string LastDetail() {
    std::lock_guard<std::mutex> lock(gDetailMutex);
    const auto found = gDetails.find(std::this_thread::get_id());
    return found == gDetails.end() ? std::string() : found->second;
}

void ClearDetail() {
    std::lock_guard<std::mutex> lock(gDetailMutex);
    gDetails.erase(std::this_thread::get_id());
}

}  // namespace quartz
