/*
 * Runs a GStreamer discoverer on the media, blocking the caller for up to about three seconds, and
 * turns the first video stream's frame-rate fraction into a double; a step that fails leaves the
 * result at 0.0.
 */
#include "MediaProbe.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace vantor {

double ProbeVideoFrameRate(const std::string& media, bool isUrl) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return 0.0;

  gchar* uri = nullptr;
  if (isUrl) {
    uri = g_strdup(media.c_str());
  } else {
    uri = gst_filename_to_uri(media.c_str(), nullptr);
    if (!uri) return 0.0;
  }
  double fps = 0.0;
  GstDiscoverer* discoverer = gst_discoverer_new(3 * GST_SECOND, nullptr);
  if (discoverer) {
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
    if (info) {
      GList* streams = gst_discoverer_info_get_video_streams(info);
      if (streams) {
        auto* video = GST_DISCOVERER_VIDEO_INFO(streams->data);
        const guint num = gst_discoverer_video_info_get_framerate_num(video);
        const guint den = gst_discoverer_video_info_get_framerate_denom(video);
        // 30000/1001 gives about 29.97. A variable rate comes as 0/1, so the test keeps fps at
        // 0.0, meaning unknown.
        if (num > 0 && den > 0) fps = static_cast<double>(num) / den;
      }
      gst_discoverer_stream_info_list_free(streams);
      gst_discoverer_info_unref(info);
    }
    g_object_unref(discoverer);
  }
  g_free(uri);
  return fps;
}

}  // namespace vantor
