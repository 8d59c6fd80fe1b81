// The floor for bench/play_vs_peers: the least a program can do to have a
// video's frames as BGRA pixels of its own at their time. uridecodebin ->
// I420 -> appsink, clocked (each frame handed over at its time), then one
// libyuv pass per frame from the decoded planes (their own strides) into one
// BGRA buffer. Prints, as appsink_peer does, the monotonic clock (ms, the
// clock of std::chrono::steady_clock) of the first frame converted, and at
// the end the frames converted:
//   first_frame_ms <T>
//   frames <N>
// Usage: floor_peer FILE
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <libyuv.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_peer FILE\n");
        return 2;
    }
    gst_init(nullptr, nullptr);
    gchar* uri = gst_filename_to_uri(argv[1], nullptr);
    if (!uri) return 1;
    gchar* description = g_strdup_printf(
        "uridecodebin uri=\"%s\" ! video/x-raw,format=I420 ! "
        "appsink name=sink sync=true max-buffers=2 drop=false",
        uri);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    g_free(uri);
    if (!pipeline) {
        std::fprintf(stderr, "floor_peer: %s\n", error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return 1;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    std::vector<unsigned char> bgra;
    long frames = 0;
    int status = 0;
    for (;;) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample) {
            if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) status = 1;
            break;
        }
        GstVideoInfo info;
        GstVideoFrame frame;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            const int w = GST_VIDEO_INFO_WIDTH(&info);
            const int h = GST_VIDEO_INFO_HEIGHT(&info);
            bgra.resize(static_cast<size_t>(w) * h * 4);
            // libyuv's ARGB is blue, green, red, alpha in memory.
            libyuv::I420ToARGB(static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 0)),
                               GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0),
                               static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 1)),
                               GST_VIDEO_FRAME_COMP_STRIDE(&frame, 1),
                               static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 2)),
                               GST_VIDEO_FRAME_COMP_STRIDE(&frame, 2), bgra.data(), w * 4, w, h);
            gst_video_frame_unmap(&frame);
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
