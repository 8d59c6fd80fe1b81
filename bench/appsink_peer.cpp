// The plain GStreamer way to put a video's frames into a buffer of one's own,
// for bench/play_vs_peers to compare the host against: uridecodebin ->
// videoconvert -> BGRA -> appsink, clocked (each frame handed over at its
// time), every frame copied out of its GStreamer buffer into one buffer.
// Prints the monotonic clock (ms, the clock of std::chrono::steady_clock) of
// the first frame copied, and at the end the frames copied:
//   first_frame_ms <T>
//   frames <N>
// Usage: appsink_peer FILE
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: appsink_peer FILE\n");
        return 2;
    }
    gst_init(nullptr, nullptr);
    gchar* uri = gst_filename_to_uri(argv[1], nullptr);
    if (!uri) return 1;
    gchar* description = g_strdup_printf(
        "uridecodebin uri=\"%s\" ! videoconvert ! video/x-raw,format=BGRA ! "
        "appsink name=sink sync=true max-buffers=2 drop=false",
        uri);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    g_free(uri);
    if (!pipeline) {
        std::fprintf(stderr, "appsink_peer: %s\n", error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return 1;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    std::vector<unsigned char> frame;
    long frames = 0;
    int status = 0;
    for (;;) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample) {
            if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) status = 1;
            break;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            frame.resize(map.size);
            std::memcpy(frame.data(), map.data, map.size);
            gst_buffer_unmap(buffer, &map);
            if (frames++ == 0) {
                const double ms = std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count();
                std::printf("first_frame_ms %.3f\n", ms);
                std::fflush(stdout);
            }
        }
        gst_sample_unref(sample);
    }
    std::printf("frames %ld\n", frames);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return status;
}
