// TlsTrust: which certificate authorities an https source trusts, and why
// an https source failed.
//
// By default the system's. For tests, the environment variable
// MT_TEST_TLS_CA_FILE names a PEM file of authorities to trust instead (a CA
// the test made): GStreamer 1.22's HTTP source over libsoup 3 ignores its own
// ssl-ca-file, so the file is loaded as a TLS database and set on the source.
//
// Threads: any (the database is made once, under a lock).
#pragma once

#include <string>

typedef struct _GstElement GstElement;

namespace quartz {

// Sets the test authorities, if any, on an HTTP source element.
void ApplyTlsTrust(GstElement* httpSource);

// For an https URI whose source failed without saying why (libsoup's
// certificate failure reaches the pipeline only as a stopped data flow):
// true when the server's certificate is not trusted, found by one TLS
// handshake of our own with the same trust, bounded by a time-out.
bool ServerCertificateUntrusted(const std::string& uri);

}  // namespace quartz
