#include "TlsTrust.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <cstring>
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

void OnSocketEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                   GIOStream* connection, gpointer) {
    if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
    if (GTlsDatabase* database = TestDatabase())
        g_tls_connection_set_database(G_TLS_CONNECTION(connection), database);
}

}  // namespace

void ApplyTlsTrust(GstElement* httpSource) {
    if (GTlsDatabase* database = TestDatabase())
        g_object_set(httpSource, "tls-database", database, nullptr);
}

bool ServerCertificateUntrusted(const std::string& uri) {
    if (g_ascii_strncasecmp(uri.c_str(), "https://", 8) != 0) return false;
    GstRef<GSocketClient> client(g_socket_client_new());
    g_socket_client_set_tls(client.get(), TRUE);
    g_socket_client_set_timeout(client.get(), kProbeTimeoutSeconds);
    g_signal_connect(client.get(), "event", G_CALLBACK(OnSocketEvent), nullptr);
    GstRef<GError> error;
    GstRef<GSocketConnection> connection(
        g_socket_client_connect_to_uri(client.get(), uri.c_str(), 443, nullptr, error.out()));
    if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    return !connection && error && error.get()->domain == G_TLS_ERROR &&
           error.get()->code == G_TLS_ERROR_BAD_CERTIFICATE;
}

}  // namespace quartz
