#include "FrameConverter.h"

#include <gst/video/video.h>
#include <libyuv.h>

namespace quartz {
namespace {

// Every format that Convert handles, in GStreamer's caps spelling.
constexpr const char* kAcceptedCaps =
    "video/x-raw, format=(string){ I420, YV12, NV12, NV21, Y42B, Y444, YUY2, UYVY, "
    "BGR, RGB, BGRx, BGRA, RGBx, RGBA }, width=(int)[ 1, 16384 ], height=(int)[ 1, 16384 ]";

// libyuv's conversion constants for the frame's colour matrix and range.
// Streams that do not say are treated as limited-range BT.601, except where
// GStreamer already filled in its own default from the picture size.
const libyuv::YuvConstants* MatrixFor(const GstVideoInfo& info) {
    const bool full = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (info.colorimetry.matrix) {
        case GST_VIDEO_COLOR_MATRIX_BT709:
            return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
        case GST_VIDEO_COLOR_MATRIX_BT2020:
            return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
        default:
            return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

const uint8_t* Comp(const GstVideoFrame& f, int comp) {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&f, comp));
}
int CompStride(const GstVideoFrame& f, int comp) { return GST_VIDEO_FRAME_COMP_STRIDE(&f, comp); }
const uint8_t* Plane(const GstVideoFrame& f, int plane) {
    return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, plane));
}
int PlaneStride(const GstVideoFrame& f, int plane) {
    return GST_VIDEO_FRAME_PLANE_STRIDE(&f, plane);
}

// YUY2 or UYVY into dst. libyuv has no packed 4:2:2 to RGB24 with a chosen
// matrix: the frame is unpacked to planar 4:2:2 in scratch first (a cheap
// shuffle), then converted, bottom-up as Convert writes.
int Packed422ToRgb24(const GstVideoFrame& f, std::vector<uint8_t>& scratch, uint8_t* dst,
                     const libyuv::YuvConstants* m) {
    const GstVideoInfo& info = f.info;
    const int w = GST_VIDEO_INFO_WIDTH(&info);
    const int h = GST_VIDEO_INFO_HEIGHT(&info);
    const int cw = (w + 1) / 2;
    const size_t ySize = static_cast<size_t>(w) * h;
    const size_t cSize = static_cast<size_t>(cw) * h;
    if (scratch.size() < ySize + 2 * cSize) scratch.resize(ySize + 2 * cSize);
    uint8_t* y = scratch.data();
    uint8_t* u = y + ySize;
    uint8_t* v = u + cSize;
    const bool yuy2 = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_YUY2;
    const int r =
        yuy2 ? libyuv::YUY2ToI422(Plane(f, 0), PlaneStride(f, 0), y, w, u, cw, v, cw, w, h)
             : libyuv::UYVYToI422(Plane(f, 0), PlaneStride(f, 0), y, w, u, cw, v, cw, w, h);
    if (r != 0) return r;
    return libyuv::I422ToRGB24Matrix(y, w, u, cw, v, cw, dst, FrameConverter::RowBytes(w), m, w,
                                     -h);
}

}  // namespace

bool FrameConverter::IsSupported(int gstVideoFormat) {
    switch (static_cast<GstVideoFormat>(gstVideoFormat)) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:
        case GST_VIDEO_FORMAT_NV12:
        case GST_VIDEO_FORMAT_NV21:
        case GST_VIDEO_FORMAT_Y42B:
        case GST_VIDEO_FORMAT_Y444:
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_UYVY:
        case GST_VIDEO_FORMAT_BGR:
        case GST_VIDEO_FORMAT_RGB:
        case GST_VIDEO_FORMAT_BGRx:
        case GST_VIDEO_FORMAT_BGRA:
        case GST_VIDEO_FORMAT_RGBx:
        case GST_VIDEO_FORMAT_RGBA:
            return true;
        default:
            return false;
    }
}

GstCaps* FrameConverter::AcceptedCaps() { return gst_caps_from_string(kAcceptedCaps); }

bool FrameConverter::Convert(const GstVideoFrame& f, uint8_t* dst) {
    const GstVideoInfo& info = f.info;
    const int w = GST_VIDEO_INFO_WIDTH(&info);
    const int h = GST_VIDEO_INFO_HEIGHT(&info);
    const int ds = RowBytes(w);
    // A negative height makes libyuv write the rows in reverse: the bottom
    // row of the picture lands first, as a bottom-up bitmap wants.
    const int fh = -h;
    const libyuv::YuvConstants* m = MatrixFor(info);
    int r = -1;
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
        case GST_VIDEO_FORMAT_I420:
        case GST_VIDEO_FORMAT_YV12:  // components address U and V whatever the plane order
            r = libyuv::I420ToRGB24Matrix(Comp(f, 0), CompStride(f, 0), Comp(f, 1),
                                          CompStride(f, 1), Comp(f, 2), CompStride(f, 2), dst, ds,
                                          m, w, fh);
            break;
        case GST_VIDEO_FORMAT_Y42B:
            r = libyuv::I422ToRGB24Matrix(Comp(f, 0), CompStride(f, 0), Comp(f, 1),
                                          CompStride(f, 1), Comp(f, 2), CompStride(f, 2), dst, ds,
                                          m, w, fh);
            break;
        case GST_VIDEO_FORMAT_Y444:
            r = libyuv::I444ToRGB24Matrix(Comp(f, 0), CompStride(f, 0), Comp(f, 1),
                                          CompStride(f, 1), Comp(f, 2), CompStride(f, 2), dst, ds,
                                          m, w, fh);
            break;
        case GST_VIDEO_FORMAT_NV12:
            r = libyuv::NV12ToRGB24Matrix(Plane(f, 0), PlaneStride(f, 0), Plane(f, 1),
                                          PlaneStride(f, 1), dst, ds, m, w, fh);
            break;
        case GST_VIDEO_FORMAT_NV21:
            r = libyuv::NV21ToRGB24Matrix(Plane(f, 0), PlaneStride(f, 0), Plane(f, 1),
                                          PlaneStride(f, 1), dst, ds, m, w, fh);
            break;
        case GST_VIDEO_FORMAT_YUY2:
        case GST_VIDEO_FORMAT_UYVY:
            r = Packed422ToRgb24(f, scratch_, dst, m);
            break;
        case GST_VIDEO_FORMAT_BGR:  // already the byte order wanted: copy the rows in reverse
            libyuv::CopyPlane(Plane(f, 0), PlaneStride(f, 0), dst, ds, w * 3, fh);
            r = 0;
            break;
        case GST_VIDEO_FORMAT_RGB:  // libyuv calls red-first bytes RAW
            r = libyuv::RAWToRGB24(Plane(f, 0), PlaneStride(f, 0), dst, ds, w, fh);
            break;
        case GST_VIDEO_FORMAT_BGRx:  // libyuv's ARGB is blue-first in memory
        case GST_VIDEO_FORMAT_BGRA:
            r = libyuv::ARGBToRGB24(Plane(f, 0), PlaneStride(f, 0), dst, ds, w, fh);
            break;
        case GST_VIDEO_FORMAT_RGBx:
        case GST_VIDEO_FORMAT_RGBA:
            // ARGBToRAW swaps bytes 0 and 2 of every pixel and drops byte 3:
            // R,G,B,A in memory becomes B,G,R.
            r = libyuv::ARGBToRAW(Plane(f, 0), PlaneStride(f, 0), dst, ds, w, fh);
            break;
        default:
            return false;
    }
    return r == 0;
}

}  // namespace quartz
