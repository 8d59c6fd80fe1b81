// TlsTrust: which certificate authorities an https source trusts, and why
// a network source failed.
//
// By default the system's. For tests, the environment variable
// MT_TEST_TLS_CA_FILE names a PEM file of authorities to trust instead (a CA
// the test made): GStreamer 1.22's HTTP source over libsoup 3 ignores its own
// ssl-ca-file, so the file is loaded as a TLS database and set on the source.
//
// Threads: any (the database is made once, under a lock).
#pragma once

#include <windows.h>

#include <string>

typedef struct _GstElement GstElement;
typedef struct _GCancellable GCancellable;

namespace quartz {

// Sets the test authorities, if any, on an HTTP source element.
void ApplyTlsTrust(GstElement* httpSource);

// Why a network source failed without its server's own answer (GStreamer's
// HTTP and RTSP sources report a refused connection, a reset, a TLS failure
// or a silent server only as a stopped data flow): one connection of our own
// to the same server, with the same trust for https, bounded by a time-out.
struct ServerProbe {
    // S_OK when the connection (and the TLS handshake) succeeded; otherwise
    // the URL moniker's or the certificate's result code for the cause.
    HRESULT hr = S_OK;
    std::string detail;  // the cause in words, for the diagnostic output
};
// cancel (may be null) ends the connection early, as a failure.
ServerProbe ProbeServer(const std::string& uri, GCancellable* cancel);

}  // namespace quartz
