// rtsp_test_server: an RTSP server for tests, on 127.0.0.1 only.
//
//   /file   the H.264 of an MP4 file (--file), passed through as it is
//           (no decoding, no encoding), at its own pace
//   /live   a live test picture (--width x --height at --fps), encoded with
//           openh264enc as it is made
//
// Usage: rtsp_test_server [--port N] [--file PATH] [--shared 0|1] [--width W]
//                         [--height H] [--fps F] [--lifetime SECONDS]
// --shared 1 makes /file one stream for every client, as /live is: a client
// that comes later joins it where it is (between two key frames).
// The port (the system's choice unless --port is given, so a test can start
// the server again where it was) is printed as "PORT <n>" on the first line
// of standard output. The server ends by itself after --lifetime seconds
// (default 120), or at SIGTERM / SIGINT, so nothing is left running when a
// test dies. Clients receive over their own TCP connection (interleaved), as
// the module asks.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

void AddMount(GstRTSPServer* server, const char* path, const std::string& launch, bool shared) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, shared);
    gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, path, factory);
    g_object_unref(mounts);
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    int port = 0;
    std::string file;
    int width = 320, height = 240, fps = 30;
    double lifetime = 120.0;
    bool sharedFile = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--port")
            port = std::atoi(value);
        else if (key == "--file")
            file = value;
        else if (key == "--width")
            width = std::atoi(value);
        else if (key == "--height")
            height = std::atoi(value);
        else if (key == "--fps")
            fps = std::atoi(value);
        else if (key == "--lifetime")
            lifetime = std::atof(value);
        else if (key == "--shared")
            sharedFile = std::atoi(value) != 0;
        else {
            std::fprintf(stderr, "rtsp_test_server: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (width <= 0 || height <= 0 || fps <= 0 || width > 7680 || height > 4320 || fps > 240) {
        std::fprintf(stderr, "rtsp_test_server: bad picture size or rate\n");
        return 2;
    }

    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());

    char caps[128];
    std::snprintf(caps, sizeof caps, "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1",
                  width, height, fps);
    // A key frame every second, so a client that joins sees a picture soon.
    AddMount(server, "/live",
             std::string("( videotestsrc is-live=true pattern=smpte ! ") + caps +
                 " ! openh264enc gop-size=" + std::to_string(fps) +
                 " complexity=low rate-control=bitrate bitrate=4000000"
                 " ! h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 )",
             true);
    if (!file.empty()) {
        // The launch syntax takes a double-quoted value with \" and \\ escaped.
        std::string quoted = "\"";
        for (char c : file) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        AddMount(server, "/file",
                 "( filesrc location=" + quoted +
                     " ! qtdemux ! h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 )",
                 sharedFile);
    }

    GError* error = nullptr;
    GSource* listener = gst_rtsp_server_create_source(server, nullptr, &error);
    if (!listener) {
        std::fprintf(stderr, "rtsp_test_server: cannot listen: %s\n",
                     error ? error->message : "unknown error");
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_source_attach(listener, nullptr);
    std::printf("PORT %d\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);

    g_timeout_add(static_cast<guint>(lifetime * 1000.0), Quit, loop);
    g_unix_signal_add(SIGTERM, Quit, loop);
    g_unix_signal_add(SIGINT, Quit, loop);
    g_main_loop_run(loop);

    g_source_destroy(listener);
    g_source_unref(listener);
    g_main_loop_unref(loop);
    g_object_unref(server);
    return 0;
}
