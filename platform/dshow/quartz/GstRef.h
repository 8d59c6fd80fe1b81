// GstRef: an owning handle for one GStreamer or GLib reference.
//
// GstRef<T> holds one reference to a T and gives it back (unref, free) when
// it goes; it moves and never copies, so that handing a reference on is a
// move (or release() into a call that takes it) and keeping one is a handle,
// not a comment. Which call gives a T back is GstRefTraits<T>::Unref:
//   objects (elements, pads, buses, clocks, devices)   gst_object_unref
//   GstCaps, GstBuffer, GstSample, GstMessage, GstQuery, GstEvent   their unref
//   GstStructure   gst_structure_free     GstIterator   gst_iterator_free
//   GstUri   gst_uri_unref     GSocketClient, GSocketConnection   g_object_unref
//   gchar (a string GLib allocated)   g_free     GError   g_error_free
//   GDateTime   g_date_time_unref     GCancellable   g_object_unref
//
// Floating references: gst_element_factory_make gives a floating element,
// which a bin's gst_bin_add takes over (sinks). A handle never holds a
// floating reference: SinkRef takes it as a full one (gst_object_ref_sink),
// after which gst_bin_add adds a reference of the bin's own and the handle's
// goes when the handle does. MakeElement does both steps.
//
// GStreamer-specific: for the graph manager's sources only, never for a
// header of platform/include*.
#pragma once

#include <gst/gst.h>

#include <utility>

// GIO's objects, for the handles of the few the graph holds (their traits
// need only the names; GLib's g_object_unref gives them back).
typedef struct _GSocketClient GSocketClient;
typedef struct _GSocketConnection GSocketConnection;
typedef struct _GCancellable GCancellable;

namespace quartz {

template <class T>
struct GstRefTraits {
    // Every GstObject: elements, bins, pads, buses, clocks, devices.
    static void Unref(T* p) { gst_object_unref(p); }
};
template <>
struct GstRefTraits<GstCaps> {
    static void Unref(GstCaps* p) { gst_caps_unref(p); }
};
template <>
struct GstRefTraits<GstBuffer> {
    static void Unref(GstBuffer* p) { gst_buffer_unref(p); }
};
template <>
struct GstRefTraits<GstSample> {
    static void Unref(GstSample* p) { gst_sample_unref(p); }
};
template <>
struct GstRefTraits<GstMessage> {
    static void Unref(GstMessage* p) { gst_message_unref(p); }
};
template <>
struct GstRefTraits<GstQuery> {
    static void Unref(GstQuery* p) { gst_query_unref(p); }
};
template <>
struct GstRefTraits<GstEvent> {
    static void Unref(GstEvent* p) { gst_event_unref(p); }
};
template <>
struct GstRefTraits<GstStructure> {
    static void Unref(GstStructure* p) { gst_structure_free(p); }
};
template <>
struct GstRefTraits<GstIterator> {
    static void Unref(GstIterator* p) { gst_iterator_free(p); }
};
template <>
struct GstRefTraits<GstUri> {
    static void Unref(GstUri* p) { gst_uri_unref(p); }
};
template <>
struct GstRefTraits<GSocketClient> {
    static void Unref(GSocketClient* p) { g_object_unref(p); }
};
template <>
struct GstRefTraits<GSocketConnection> {
    static void Unref(GSocketConnection* p) { g_object_unref(p); }
};
template <>
struct GstRefTraits<GCancellable> {
    static void Unref(GCancellable* p) { g_object_unref(p); }
};
template <>
struct GstRefTraits<GDateTime> {
    static void Unref(GDateTime* p) { g_date_time_unref(p); }
};
template <>
struct GstRefTraits<gchar> {
    static void Unref(gchar* p) { g_free(p); }
};
template <>
struct GstRefTraits<GError> {
    static void Unref(GError* p) { g_error_free(p); }
};

template <class T>
class GstRef {
public:
    GstRef() = default;
    // Takes over the reference p holds (null for none).
    explicit GstRef(T* p) : p_(p) {}
    GstRef(GstRef&& other) noexcept : p_(other.release()) {}
    GstRef& operator=(GstRef&& other) noexcept {
        reset(other.release());
        return *this;
    }
    GstRef(const GstRef&) = delete;
    GstRef& operator=(const GstRef&) = delete;
    ~GstRef() { reset(); }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The reference, for a call that takes it over; the handle is empty.
    T* release() { return std::exchange(p_, nullptr); }
    // Gives the held reference back and takes over p's.
    void reset(T* p = nullptr) {
        T* old = std::exchange(p_, p);
        if (old) GstRefTraits<T>::Unref(old);
    }
    // For a call that hands a reference out through a T** (an error, a
    // string): the held one goes first.
    T** out() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A handle on a reference the caller already has.
template <class T>
GstRef<T> AdoptRef(T* p) {
    return GstRef<T>(p);
}

// A handle on a new reference of an object (a GstObject) that p points to.
template <class T>
GstRef<T> NewRef(T* p) {
    return GstRef<T>(p ? static_cast<T*>(gst_object_ref(p)) : nullptr);
}

// A handle on an object that may still be floating (fresh from a factory):
// the floating reference becomes the handle's.
template <class T>
GstRef<T> SinkRef(T* p) {
    return GstRef<T>(p ? static_cast<T*>(gst_object_ref_sink(p)) : nullptr);
}

// A new element of the factory, held (not floating); empty when the
// factory is missing.
inline GstRef<GstElement> MakeElement(const char* factory) {
    return SinkRef(gst_element_factory_make(factory, nullptr));
}

}  // namespace quartz
