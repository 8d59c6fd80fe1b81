/*
 * Decides which certificate authorities a TLS connection is checked against, and turns a failed
 * connection into a result code with a short explanation. One lazily made database serves both the
 * HTTP source element and the probe, so the two judge a server alike. The probe makes one blocking
 * connection; while it runs, the socket client's event callback hooks the TLS connection, and the
 * certificate callback writes its findings into a record on the prober's stack. Once the
 * connection has failed, that record and the GError together select the answer.
 */
#include "TlsTrust.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <urlmon.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "GstRef.h"

namespace quartz {
namespace {

// How long the handshake that finds a certificate failure may take.
constexpr guint kProbeTimeoutSeconds = 3;

// The test authorities' database, made on first use; null when none is set
// or the file cannot be read. Lives as long as the process.
GTlsDatabase* TestDatabase() {
    static std::once_flag once;
    static GTlsDatabase* database = nullptr;
    // Runs once whatever the outcome: after a failed load the pointer stays null for good, and a
    // later change of the variable has no effect.
    std::call_once(once, [] {
        const char* file = g_getenv("MT_TEST_TLS_CA_FILE");
        if (!file || !*file) return;
        GstRef<GError> error;
        database = g_tls_file_database_new(file, error.out());
        if (!database) {
            g_printerr("graph: the test CA file %s cannot be used: %s\n", file,
                       error ? error.get()->message : "unknown error");
        }
    });
    return database;
}

// What the probe's handshake saw of the server's certificate.
struct CertificateSeen {
    GTlsCertificateFlags errors = static_cast<GTlsCertificateFlags>(0);
    std::string notAfter;  // YYYY-MM-DD, or empty
};

// GIO emits this signal only for a certificate that failed verification, so a good one leaves the
// record untouched.
gboolean OnAcceptCertificate(GTlsConnection*, GTlsCertificate* certificate,
                             GTlsCertificateFlags errors, gpointer data) {
    auto* seen = static_cast<CertificateSeen*>(data);
    seen->errors = errors;
    GstRef<GDateTime> after(certificate ? g_tls_certificate_get_not_valid_after(certificate)
                                        : nullptr);
    if (after) {
        GstRef<gchar> text(g_date_time_format(after.get(), "%Y-%m-%d"));
        if (text) seen->notAfter = text.get();
    }
    return FALSE;  // refused all the same: the probe only looks
}

// The handshaking event comes just before the handshake starts, the moment when the TLS connection
// exists but has verified nothing yet. Database and handler must both be in place here. With no
// test database, the connection keeps its default one.
void OnSocketEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                   GIOStream* connection, gpointer data) {
    if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
    if (GTlsDatabase* database = TestDatabase())
        g_tls_connection_set_database(G_TLS_CONNECTION(connection), database);
    g_signal_connect(connection, "accept-certificate", G_CALLBACK(OnAcceptCertificate), data);
}

ServerProbe Probe(HRESULT hr, std::string detail) { return ServerProbe{hr, std::move(detail)}; }

// The flags are a bit mask and several can be set; the first match wins. A certificate both
// expired and from an unknown authority is reported as CERT_E_EXPIRED. An empty record falls
// through to the general answer.
ServerProbe CertificateProbe(const CertificateSeen& seen) {
    if (seen.errors & G_TLS_CERTIFICATE_EXPIRED)
        return Probe(CERT_E_EXPIRED, seen.notAfter.empty()
                                         ? "the server's certificate has expired"
                                         : "the server's certificate expired on " + seen.notAfter);
    if (seen.errors & G_TLS_CERTIFICATE_NOT_ACTIVATED)
        return Probe(CERT_E_EXPIRED, "the server's certificate is not valid yet");
    if (seen.errors & G_TLS_CERTIFICATE_BAD_IDENTITY)
        return Probe(CERT_E_CN_NO_MATCH, "the server's certificate is for another host name");
    if (seen.errors & G_TLS_CERTIFICATE_UNKNOWN_CA)
        return Probe(CERT_E_UNTRUSTEDROOT, "the server's certificate is not trusted");
    if (seen.errors & G_TLS_CERTIFICATE_REVOKED)
        return Probe(INET_E_INVALID_CERTIFICATE, "the server's certificate has been revoked");
    return Probe(INET_E_INVALID_CERTIFICATE, "the server's certificate is not valid");
}

}  // namespace

void ApplyTlsTrust(GstElement* httpSource) {
    if (GTlsDatabase* database = TestDatabase())
        g_object_set(httpSource, "tls-database", database, nullptr);
}

ServerProbe ProbeServer(const std::string& uri, GCancellable* cancel) {
    const bool https = g_ascii_strncasecmp(uri.c_str(), "https://", 8) == 0;
    const guint16 defaultPort = https                                                 ? 443
                                : g_ascii_strncasecmp(uri.c_str(), "rtsp://", 7) == 0 ? 554
                                                                                      : 80;
    GstRef<GSocketClient> client(g_socket_client_new());
    g_socket_client_set_tls(client.get(), https ? TRUE : FALSE);
    g_socket_client_set_timeout(client.get(), kProbeTimeoutSeconds);
    CertificateSeen seen;
    // Passing the address of a local works because the connect call below is synchronous.
    g_signal_connect(client.get(), "event", G_CALLBACK(OnSocketEvent), &seen);
    GstRef<GError> error;
    GstRef<GSocketConnection> connection(g_socket_client_connect_to_uri(
        client.get(), uri.c_str(), defaultPort, cancel, error.out()));
    // Reaching the server is all that is asked, so no request is sent; the default result carries
    // S_OK.
    if (connection) {
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        return {};
    }
    const GError* e = error.get();
    if (!e) return Probe(INET_E_CANNOT_CONNECT, "the server cannot be reached");
    // Must precede the general TLS case, which would otherwise swallow it and lose what the
    // callback recorded.
    if (e->domain == G_TLS_ERROR && e->code == G_TLS_ERROR_BAD_CERTIFICATE)
        return CertificateProbe(seen);
    if (e->domain == G_TLS_ERROR)
        return Probe(INET_E_SECURITY_PROBLEM,
                     std::string("the secure connection failed (") + e->message + ")");
    if (e->domain == G_RESOLVER_ERROR)
        return Probe(INET_E_RESOURCE_NOT_FOUND, "the server's name is not known");
    if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CONNECTION_REFUSED)
        return Probe(INET_E_CANNOT_CONNECT, "the server refused the connection");
    if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_TIMED_OUT)
        return Probe(INET_E_CONNECTION_TIMEOUT, "the connection timed out after " +
                                                    std::to_string(kProbeTimeoutSeconds) + " s");
    // A cancelled probe also ends here, with GIO's message as the detail.
    return Probe(INET_E_CANNOT_CONNECT,
                 std::string("the server cannot be reached (") + e->message + ")");
}

}  // namespace quartz
