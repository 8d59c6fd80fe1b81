// The graph's diagnostic output: one line on stderr for what a result code
// cannot carry (the HTTP status, the codec, the time-out's length), the
// source's URI shown without the user name and password it may hold.
//
// The last detail written on a thread is kept for that thread, so that the
// caller of a failed build (the host) can show it beside the result code
// (StandInGraphLastDetail); each build starts with none.
//
// Threads: any; each thread has its own last detail.
#pragma once

#include <string>

namespace quartz {

// The URI without the user name and password it may carry before its host.
std::string UriForMessages(const std::string& uri);

// Writes "graph: <uri>: <detail>" to stderr (the URI shown as
// UriForMessages makes it; not again when it is the line written last) and
// keeps detail as this thread's last one.
void Diagnose(const std::string& uri, const std::string& detail);

// This thread's last detail, and forgetting it.
std::string LastDetail();
void ClearDetail();

}  // namespace quartz
