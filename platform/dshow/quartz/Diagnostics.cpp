#include "Diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace quartz {
namespace {

thread_local std::string tLastDetail;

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
    tLastDetail = detail;
    const std::string line = "graph: " + UriForMessages(uri) + ": " + detail + "\n";
    std::lock_guard<std::mutex> lock(gWrittenMutex);
    if (line == gLastWritten) return;
    gLastWritten = line;
    std::fputs(line.c_str(), stderr);
}

const std::string& LastDetail() { return tLastDetail; }

void ClearDetail() { tLastDetail.clear(); }

}  // namespace quartz
