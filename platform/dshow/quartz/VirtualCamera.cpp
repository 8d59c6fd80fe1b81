/*
 * Serves a process-wide list of made-up cameras to GStreamer as devices. A probe of the provider
 * copies the list and wraps each camera in a new device; the device's element is a bin with a live
 * test source whose buffers pass through a pad probe. List, devices and probes share one
 * CameraState through shared pointers, so a camera taken off the list lives on for the elements
 * still using it. The control functions change the list under g_mutex and reach running streams
 * only through two atomic flags, which the pad probe reads at each buffer.
 */
#include "VirtualCamera.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <ThreadSafety.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GstRef.h"

namespace quartz {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerSecond = 30;
// VANTOR_VIRTUAL_CAMERAS beyond this is cut to it: the value is outside
// input, and every camera costs a device in every enumeration.
constexpr long kMaxEnvironmentCameras = 16;

// Shared by the list, the devices and the pad probes. The number and the name are written only
// before the camera enters the list, so they are read later without g_mutex; only the atomics
// change afterwards.
struct CameraState {
    int number = 0;
    std::string name;
    // False when the creator passed a null name; an empty string still counts as a name.
    bool named = true;
    std::atomic<bool> removed{false};
    std::atomic<bool> ended{false};  // the stream ends (EOS), the camera stays
};
using CameraRef = std::shared_ptr<CameraState>;

// --- the camera list (g_mutex) ---
CMutex g_mutex;
std::vector<CameraRef> g_cameras GUARDED_BY(g_mutex);  // in the order of their creation
// Counts up and does not reuse the number of a removed camera; only RemoveAllVirtualCameras sets
// it back.
int g_nextNumber GUARDED_BY(g_mutex) = 0;

// Used both for the caps a device advertises and for the capsfilter of its element, so that the
// two cannot differ. The caller owns the result.
GstCaps* CameraCaps() {
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                               kWidth, "height", G_TYPE_INT, kHeight, "framerate",
                               GST_TYPE_FRACTION, kFramesPerSecond, 1, nullptr);
}

// --- the number in the picture -------------------------------------------------

// Digits 3 cells wide and 5 high, one row per three bits.
constexpr unsigned short kDigits[10] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111,
};
constexpr int kCell = 6;    // pixels per cell (even, so chroma lines up)
constexpr int kMargin = 8;  // from the picture's edge, and inside the box

// The top row sits in the highest three bits, the left column in the highest bit of its row. For
// digit 1, row 0, column 1 the shift is 4 * 3 + 1 = 13, which finds the middle bit of 010: set.
bool DigitCell(int digit, int column, int row) {
    return (kDigits[digit] >> ((4 - row) * 3 + (2 - column))) & 1;
}

// White digits on a black box in the bottom-right corner of an I420 frame.
void DrawNumber(GstVideoFrame* frame, int number) {
    const std::string text = std::to_string(number);
    const int digits = static_cast<int>(text.size());
    // Each digit is three cells wide with one empty cell between neighbours. Number 12 gives 2 *
    // 18 + 6 = 42 pixels, a box of 42 + 16 = 58, and x0 = 640 - 8 - 58 = 574.
    const int textWidth = digits * 3 * kCell + (digits - 1) * kCell;
    const int boxWidth = textWidth + 2 * kMargin;
    const int boxHeight = 5 * kCell + 2 * kMargin;
    const int width = GST_VIDEO_FRAME_WIDTH(frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(frame);
    // Rounded down to even, because one chroma sample covers two by two luma pixels; an odd corner
    // would put the chroma box half a sample off.
    const int x0 = (width - kMargin - boxWidth) & ~1;
    const int y0 = (height - kMargin - boxHeight) & ~1;
    // A picture too small for the box gets no number rather than writes before its planes.
    if (x0 < 0 || y0 < 0) return;
    auto* y = static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(frame, 0));
    auto* u = static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(frame, 1));
    auto* v = static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(frame, 2));
    const int ys = GST_VIDEO_FRAME_COMP_STRIDE(frame, 0);
    const int us = GST_VIDEO_FRAME_COMP_STRIDE(frame, 1);
    const int vs = GST_VIDEO_FRAME_COMP_STRIDE(frame, 2);
    for (int py = 0; py < boxHeight; ++py) {
        for (int px = 0; px < boxWidth; ++px) {
            bool on = false;
            const int tx = px - kMargin;
            const int ty = py - kMargin;
            if (tx >= 0 && ty >= 0 && tx < textWidth && ty < 5 * kCell) {
                // A slot is a digit and the gap after it, 24 pixels. With tx = 25 the slot is 1
                // and the column 0; with tx = 20 the slot is 0 and the column 3, which is the gap
                // and stays black.
                const int slot = tx / (4 * kCell);
                const int column = (tx % (4 * kCell)) / kCell;
                if (column < 3) on = DigitCell(text[slot] - '0', column, ty / kCell);
            }
            // White and black of video-range luma, not 255 and 0.
            y[(y0 + py) * ys + x0 + px] = on ? 235 : 16;
        }
    }
    // Neutral chroma takes the bars' colour out from under the box. The box's sides are even, so
    // half of each covers it exactly.
    for (int py = 0; py < boxHeight / 2; ++py) {
        for (int px = 0; px < boxWidth / 2; ++px) {
            u[(y0 / 2 + py) * us + x0 / 2 + px] = 128;
            v[(y0 / 2 + py) * vs + x0 / 2 + px] = 128;
        }
    }
}

// One for each element, owned by its pad probe. The camera reference keeps the flags readable
// after the camera has left the list.
struct ProbeState {
    CameraRef camera;
    bool errorPosted = false;  // the error or the end is out; streaming thread only
};

// Streaming thread: draws the number into every frame; once the camera is
// removed, fails as an unplugged device does and passes nothing on.
GstPadProbeReturn OnCameraBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* state = static_cast<ProbeState*>(data);
    if (state->camera->removed.load(std::memory_order_acquire)) {
        if (!state->errorPosted) {
            // Set before the message goes out, and shared with the end-of-stream branch: whichever
            // comes first is reported once, and later buffers are dropped silently.
            state->errorPosted = true;
            if (GstRef<GstElement> element{gst_pad_get_parent_element(pad)}) {
                GST_ELEMENT_ERROR(element.get(), RESOURCE, READ,
                                  ("The capture device was removed."), (nullptr));
            }
        }
        return GST_PAD_PROBE_DROP;
    }
    if (state->camera->ended.load(std::memory_order_acquire)) {
        if (!state->errorPosted) {
            state->errorPosted = true;
            // Sent from the filter's source pad, so the end travels downstream only; the source
            // itself goes on producing buffers, which are dropped here.
            gst_pad_push_event(pad, gst_event_new_eos());
        }
        return GST_PAD_PROBE_DROP;
    }
    // May return a different buffer when this one is shared, and takes over the old reference. The
    // probe info must therefore be given the result, or the pad would push a buffer it no longer
    // owns.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoInfo video;
    gst_video_info_set_format(&video, GST_VIDEO_FORMAT_I420, kWidth, kHeight);
    GstVideoFrame frame;
    // A buffer that cannot be mapped still passes, only without its number.
    if (gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE)) {
        DrawNumber(&frame, state->camera->number);
        gst_video_frame_unmap(&frame);
    }
    return GST_PAD_PROBE_OK;
}

// --- the device ----------------------------------------------------------------

struct VirtualCameraDevice {
    GstDevice parent;
    // A pointer, because GObject zero-fills the instance and runs no C++ constructor on it. It is
    // null until ProbeCameras sets it.
    CameraRef* camera;  // owned
};
struct VirtualCameraDeviceClass {
    GstDeviceClass parent_class;
};
gpointer g_deviceParentClass = nullptr;

GType VirtualCameraDeviceType();

// Gives an empty reference for a device that has no camera set; callers must check.
CameraRef CameraOf(GstDevice* device) {
    auto* self = reinterpret_cast<VirtualCameraDevice*>(device);
    return self->camera ? *self->camera : CameraRef();
}

// videotestsrc (live, bars) ! capsfilter (640x480 I420 30/1), numbered by a
// probe, behind the bin's "src" pad.
GstElement* CreateCameraElement(GstDevice* device, const gchar* name) {
    CameraRef camera = CameraOf(device);
    if (!camera) return nullptr;
    GstRef<GstElement> source = MakeElement("videotestsrc");
    GstRef<GstElement> filter = MakeElement("capsfilter");
    if (!source || !filter) return nullptr;
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(source.get()), "pattern", "smpte");
    g_object_set(filter.get(), "caps", GstRef<GstCaps>(CameraCaps()).get(), nullptr);
    // Floating, as a device's element is handed out.
    GstElement* bin = gst_bin_new(name);
    gst_bin_add_many(GST_BIN(bin), source.get(), filter.get(), nullptr);
    gst_element_link(source.get(), filter.get());
    GstRef<GstPad> pad(gst_element_get_static_pad(filter.get(), "src"));
    // The probe owns its ProbeState: GStreamer calls the deleter when the probe goes away with its
    // pad.
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &OnCameraBuffer,
                      new ProbeState{camera, false},
                      [](gpointer p) { delete static_cast<ProbeState*>(p); });
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad.get()));
    return bin;
}

void DeviceFinalize(GObject* object) {
    auto* self = reinterpret_cast<VirtualCameraDevice*>(object);
    // The reference goes first; the parent's finalize must come last, since it ends the object.
    delete self->camera;
    self->camera = nullptr;
    G_OBJECT_CLASS(g_deviceParentClass)->finalize(object);
}

void DeviceClassInit(gpointer klass, gpointer) {
    g_deviceParentClass = g_type_class_peek_parent(klass);
    G_OBJECT_CLASS(klass)->finalize = &DeviceFinalize;
    GST_DEVICE_CLASS(klass)->create_element = &CreateCameraElement;
}

// The type is registered on the first call; the static's initialisation lets one thread do it
// while others wait.
GType VirtualCameraDeviceType() {
    static GType type = [] {
        return g_type_register_static_simple(GST_TYPE_DEVICE, "MtVirtualCameraDevice",
                                             sizeof(VirtualCameraDeviceClass), &DeviceClassInit,
                                             sizeof(VirtualCameraDevice), nullptr, GTypeFlags(0));
    }();
    return type;
}

// --- the provider --------------------------------------------------------------

struct VirtualCameraProvider {
    GstDeviceProvider parent;
};
struct VirtualCameraProviderClass {
    GstDeviceProviderClass parent_class;
};

// The cameras as they are now, each a new device (floating, as probe gives
// them).
GList* ProbeCameras(GstDeviceProvider*) {
    std::vector<CameraRef> cameras;
    {
        // The list is copied so that no GStreamer call runs under g_mutex. A camera removed right
        // after the copy still gets a device, whose element fails at its first buffer.
        CMutexLock lock(g_mutex);
        cameras = g_cameras;
    }
    GList* devices = nullptr;
    for (const CameraRef& camera : cameras) {
        GstRef<GstCaps> caps(CameraCaps());
        GstRef<GstStructure> properties(gst_structure_new("virtual-camera", "virtual-camera.number",
                                                          G_TYPE_INT, camera->number, nullptr));
        GObject* object = static_cast<GObject*>(
            g_object_new(VirtualCameraDeviceType(), "display-name",
                         camera->named ? camera->name.c_str() : "", "device-class", "Video/Source",
                         "caps", caps.get(), "properties", properties.get(), nullptr));
        reinterpret_cast<VirtualCameraDevice*>(object)->camera = new CameraRef(camera);
        devices = g_list_append(devices, object);
    }
    return devices;
}

void ProviderClassInit(gpointer klass, gpointer) {
    GST_DEVICE_PROVIDER_CLASS(klass)->probe = &ProbeCameras;
    gst_device_provider_class_set_static_metadata(
        GST_DEVICE_PROVIDER_CLASS(klass), "Virtual cameras", "Video/Source",
        "Live colour bars that stand for capture devices", "the project");
}

GType VirtualCameraProviderType() {
    static GType type = [] {
        return g_type_register_static_simple(GST_TYPE_DEVICE_PROVIDER, "MtVirtualCameraProvider",
                                             sizeof(VirtualCameraProviderClass), &ProviderClassInit,
                                             sizeof(VirtualCameraProvider), nullptr, GTypeFlags(0));
    }();
    return type;
}

int AddCameraLocked(const char* name) REQUIRES(g_mutex) {
    auto camera = std::make_shared<CameraState>();
    camera->number = g_nextNumber++;
    camera->named = name != nullptr;
    if (name) camera->name = name;
    g_cameras.push_back(camera);
    return camera->number;
}

}  // namespace

void RegisterVirtualCameraProvider() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_device_provider_register(nullptr, "mtvirtualcameras", GST_RANK_PRIMARY,
                                     VirtualCameraProviderType());
        // Read inside the once, so later changes of the variable have no effect.
        const char* value = std::getenv("VANTOR_VIRTUAL_CAMERAS");
        if (!value || !*value) return;
        errno = 0;
        char* end = nullptr;
        long count = std::strtol(value, &end, 10);
        // The whole value must be a number that is not negative: "3" adds three cameras, "3x"
        // none, "40" is cut to 16.
        if (errno != 0 || *end != '\0' || count < 0) return;
        if (count > kMaxEnvironmentCameras) count = kMaxEnvironmentCameras;
        CMutexLock lock(g_mutex);
        for (long i = 0; i < count; ++i)
            AddCameraLocked(("Virtual Camera " + std::to_string(i)).c_str());
    });
}

int AddVirtualCamera(const char* name) {
    CMutexLock lock(g_mutex);
    return AddCameraLocked(name);
}

// The flag stops the elements already made; leaving the list keeps the camera out of later probes.
bool RemoveVirtualCamera(int number) {
    CMutexLock lock(g_mutex);
    for (auto it = g_cameras.begin(); it != g_cameras.end(); ++it) {
        if ((*it)->number == number) {
            (*it)->removed.store(true, std::memory_order_release);
            g_cameras.erase(it);
            return true;
        }
    }
    return false;
}

// The flag is not taken back, so an element made from this camera later ends at its first buffer
// too.
bool EndVirtualCameraStream(int number) {
    CMutexLock lock(g_mutex);
    for (const CameraRef& camera : g_cameras) {
        if (camera->number == number) {
            camera->ended.store(true, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void RemoveAllVirtualCameras() {
    CMutexLock lock(g_mutex);
    for (const CameraRef& camera : g_cameras)
        camera->removed.store(true, std::memory_order_release);
    g_cameras.clear();
    // New cameras count from 0 again. Elements of an earlier camera 0 hold their own state, still
    // marked removed, and are not revived.
    g_nextNumber = 0;
}

// The type check comes first because the cast in CameraOf is unchecked. A device whose camera has
// been removed is still recognised; number may be null.
bool IsVirtualCamera(GstDevice* device, int* number) {
    if (!device || !G_TYPE_CHECK_INSTANCE_TYPE(device, VirtualCameraDeviceType())) return false;
    CameraRef camera = CameraOf(device);
    if (!camera) return false;
    if (number) *number = camera->number;
    return true;
}

}  // namespace quartz
