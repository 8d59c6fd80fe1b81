// The pipeline's bus and its waits: what the bus sync handler lets through
// (and what an HTTP source tells of its server's answer), the host's pump
// and the handling of each message (errors as HRESULTs, preroll, duration,
// latency, segment ends), and the waits for the video's caps and for a
// preroll, which pump the bus while they wait.
#include "MediaPipeline.h"

#include <dshow.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <urlmon.h>

#include "Diagnostics.h"
#include "GstRef.h"
#include "PipelineSignals.h"

#define GST_CAT_DEFAULT mt_graph_debug

namespace quartz {

// Only what the host thread acts on reaches the bus's queue, so that a
// graph nobody polls does not collect messages. A message dropped here
// is this handler's to unref: each one holds its source element, and a
// forgotten one keeps the whole pipeline (threads, descriptors) alive.
// One that passes wakes the graph's thread, which pumps the bus.
GstBusSyncReply PipelineSignals::BusSync(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<MediaPipeline*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) self->NoteHttpHeaders(message);
    const GstBusSyncReply reply = BusSyncReply(message);
    if (reply == GST_BUS_DROP)
        GstRef<GstMessage>{message};  // this handler's to give back
    else
        self->WakeBusOwner();
    return reply;
}

GstBusSyncReply PipelineSignals::BusSyncReply(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_ASYNC_DONE:
        case GST_MESSAGE_DURATION_CHANGED:
        case GST_MESSAGE_LATENCY:
        case GST_MESSAGE_SEGMENT_DONE:
        case GST_MESSAGE_BUFFERING:
            return GST_BUS_PASS;
        case GST_MESSAGE_WARNING: {
            GstRef<GError> err;
            GstRef<gchar> dbg;
            gst_message_parse_warning(message, err.out(), dbg.out());
            GST_INFO("warning from %s: %s (%s)", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                     err ? err.get()->message : "", dbg ? dbg.get() : "");
            return GST_BUS_DROP;
        }
        default:
            return GST_BUS_DROP;
    }
}

// The HTTP source tells its response's headers in an element message: a
// server that does not say "Accept-Ranges: bytes" is taken to refuse byte
// ranges (nginx, Apache and the like say it when they serve them), so the
// graph does not seek, which would end the stream.
void MediaPipeline::NoteHttpHeaders(GstMessage* message) {
    const GstStructure* info = gst_message_get_structure(message);
    if (!info || !gst_structure_has_name(info, "http-headers")) return;
    guint status = 0;
    if (gst_structure_get_uint(info, "http-status-code", &status))
        httpStatus_.store(status, std::memory_order_release);
    const GValue* value = gst_structure_get_value(info, "response-headers");
    if (!value || !GST_VALUE_HOLDS_STRUCTURE(value)) return;
    const GstStructure* headers = gst_value_get_structure(value);
    bool ranges = false;
    bool length = false;
    bool chunked = false;
    for (int i = 0; i < gst_structure_n_fields(headers); ++i) {
        const gchar* field = gst_structure_nth_field_name(headers, i);
        const GValue* v = gst_structure_get_value(headers, field);
        const gchar* text = v && G_VALUE_HOLDS_STRING(v) ? g_value_get_string(v) : nullptr;
        if (g_ascii_strcasecmp(field, "Accept-Ranges") == 0)
            ranges = text && g_ascii_strncasecmp(text, "bytes", 5) == 0;
        else if (g_ascii_strcasecmp(field, "Content-Length") == 0) {
            length = true;
            if (text)
                httpLength_.store(g_ascii_strtoll(text, nullptr, 10), std::memory_order_release);
        } else if (g_ascii_strcasecmp(field, "Transfer-Encoding") == 0)
            chunked = text && strstr(text, "chunked") != nullptr;
    }
    rangesRefused_.store(!ranges, std::memory_order_release);
    // Chunked framing overrides a length (HTTP/1.1 says so).
    httpBody_.store(chunked  ? HttpBody::Chunked
                    : length ? HttpBody::Length
                             : HttpBody::UntilClose,
                    std::memory_order_release);
}

void MediaPipeline::ReportNoRanges() {
    if (noRangesReported_) return;
    noRangesReported_ = true;
    Diagnose(uri_,
             "the server refuses byte ranges, and this file cannot be read in one pass (its "
             "index is after its data); it plays from a server that serves byte ranges, or "
             "with its index moved to the front");
}

namespace {

// The result code of an HTTP answer that is not a success, as the URL
// moniker gives it.
HRESULT HresultFromHttpStatus(unsigned status) {
    if (status == 404 || status == 410) return INET_E_OBJECT_NOT_FOUND;
    if (status == 401 || status == 407) return INET_E_AUTHENTICATION_REQUIRED;
    if (status >= 300 && status < 400) return INET_E_REDIRECT_FAILED;
    return INET_E_DOWNLOAD_FAILURE;
}

GstPadProbeReturn CountSourceBytes(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* bytes = static_cast<std::atomic<uint64_t>*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        bytes->fetch_add(gst_buffer_get_size(buffer), std::memory_order_acq_rel);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn NoteSourceSeek(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_SEEK)
        static_cast<std::atomic<bool>*>(data)->store(true, std::memory_order_release);
    return GST_PAD_PROBE_OK;
}

}  // namespace

void MediaPipeline::WatchHttpSource(GstElement* source) {
    GstRef<GstPad> pad(gst_element_get_static_pad(source, "src"));
    if (!pad) return;
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, &CountSourceBytes, &sourceBytes_,
                      nullptr);
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &NoteSourceSeek, &sourceSought_,
                      nullptr);
}

void MediaPipeline::ReportMissingDecoder(const char* debug) {
    // decodebin names what it found no decoder for in its error's debug text:
    // "... Missing decoder: H.265 (Main Profile) (video/x-h265, ...)".
    static constexpr char kMarker[] = "Missing decoder: ";
    const char* at = debug ? std::strstr(debug, kMarker) : nullptr;
    if (!at) {
        Diagnose(uri_, "there is no decoder for a stream of this media");
        return;
    }
    at += sizeof kMarker - 1;
    std::string name(at, std::strcspn(at, "\n"));
    // The caps in parentheses at the end are for developers; of them, a
    // container's code for a format it does not know names the codec.
    const size_t open = name.find(" (");
    if (open != std::string::npos && open > 0 && name.back() == ')') {
        GstRef<GstCaps> caps(
            gst_caps_from_string(name.substr(open + 2, name.size() - open - 3).c_str()));
        name.resize(open);
        int fourcc = 0;
        if (caps && gst_caps_get_size(caps.get()) > 0 &&
            gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "fourcc", &fourcc)) {
            std::string code;
            for (int shift = 0; shift < 32; shift += 8) {
                const char c = static_cast<char>((static_cast<unsigned>(fourcc) >> shift) & 0xFF);
                code += g_ascii_isprint(c) ? c : '?';
            }
            name += " (fourcc " + code + ")";
        }
    }
    Diagnose(uri_, "there is no decoder for " + name);
}

HRESULT MediaPipeline::HttpStatusResult(const GError* err) {
    const unsigned status = httpStatus_.load(std::memory_order_acquire);
    if (!err || err->domain != GST_RESOURCE_ERROR || status < 300 ||
        sawFrame_.load(std::memory_order_acquire))
        return S_OK;
    if (!httpStatusReported_) {
        httpStatusReported_ = true;
        // The HTTP source's error is the server's reason phrase.
        Diagnose(uri_, "the server answered " + std::to_string(status) +
                           (err->message && *err->message ? std::string(" ") + err->message
                                                          : std::string()));
    }
    return HresultFromHttpStatus(status);
}

HRESULT MediaPipeline::WaitForVideoCaps(Clock::time_point deadline, HRESULT noVideoResult,
                                        GstRef<GstCaps>* caps) {
    caps->reset();
    if (!pipeline_) return E_UNEXPECTED;
    GstRef<GstPad> sinkPad(gst_element_get_static_pad(GST_ELEMENT(appsink_.get()), "sink"));
    const uint64_t errorsBefore = errorCount_;
    HRESULT hr = VFW_E_TIMEOUT;
    for (;;) {
        BusReport report;
        while (PopAndHandle(Clock::now(), &report)) {
        }
        if (errorCount_ != errorsBefore) {
            hr = ErrorSince(errorsBefore);
            break;
        }
        if (GstCaps* current = gst_pad_get_current_caps(sinkPad.get())) {
            caps->reset(current);
            hr = S_OK;
            break;
        }
        bool noVideo;
        {
            CMutexLock lock(streamMutex_);
            noVideo = noMorePads_ && !videoLinked_;
        }
        // The stream ended before its first frame (a file cut short after
        // its index): no caps will come.
        if (noVideo || gst_app_sink_is_eos(appsink_.get())) {
            if (noVideo) Diagnose(uri_, "the media has no video stream");
            hr = noVideoResult;
            break;
        }
        if (abortWaits_.load(std::memory_order_acquire)) {
            hr = E_ABORT;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        PopAndHandle(std::min(deadline, now + std::chrono::milliseconds(10)), &report);
    }
    return hr;
}

HRESULT MediaPipeline::WaitForPreroll(Clock::time_point deadline) {
    if (!pipeline_) return E_UNEXPECTED;
    if (live_) return S_OK;
    const uint64_t errorsBefore = errorCount_;
    for (;;) {
        BusReport report;
        while (!prerolled_ && PopAndHandle(Clock::now(), &report)) {
        }
        if (errorCount_ != errorsBefore) return ErrorSince(errorsBefore);
        if (prerolled_) {
            // Prerolled on the end of the stream without a frame, from a
            // server that will not send a part of the file again: the
            // demuxer read the file through to its index and cannot go back
            // for the data.
            if (rangesRefused_.load(std::memory_order_acquire) &&
                !sawFrame_.load(std::memory_order_acquire) && gst_app_sink_is_eos(appsink_.get())) {
                ReportNoRanges();
                return VFW_E_UNSUPPORTED_STREAM;
            }
            EndParkedTasks();
            ScanForDuration();
            return S_OK;
        }
        if (abortWaits_.load(std::memory_order_acquire)) return E_ABORT;
        const auto now = Clock::now();
        if (now >= deadline) return VFW_E_TIMEOUT;
        PopAndHandle(std::min(deadline, now + std::chrono::milliseconds(20)), &report);
    }
}

BusReport MediaPipeline::PumpBus(Clock::duration firstWait) {
    BusReport report;
    if (!bus_) return report;
    if (PopAndHandle(Clock::now() + firstWait, &report)) {
        while (PopAndHandle(Clock::now(), &report)) {
        }
    }
    // The end of a segment that a wait took off the bus (a short clip is
    // read to its end before a seek's preroll is done) is reported here.
    report.segmentDone = report.segmentDone || segmentDoneUnreported_;
    segmentDoneUnreported_ = false;
    return report;
}

HRESULT MediaPipeline::ErrorSince(uint64_t count) const {
    // The first error is the cause; the ones after it are its consequences
    // ("internal data stream error" and the like).
    return count < errorHistory_.size() ? errorHistory_[count] : errorHistory_.back();
}

std::vector<HRESULT> MediaPipeline::TakeErrors() {
    std::vector<HRESULT> errors;
    errors.swap(pendingErrors_);
    return errors;
}

bool MediaPipeline::PopAndHandle(Clock::time_point deadline, BusReport* report) {
    if (!bus_) return false;
    const auto now = Clock::now();
    const GstClockTime timeout =
        deadline > now
            ? static_cast<GstClockTime>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count())
            : 0;
    GstRef<GstMessage> message(gst_bus_timed_pop(bus_.get(), timeout));
    if (!message) return false;
    Handle(message.get(), report);
    return true;
}

HRESULT MediaPipeline::ErrorResult(const GError* err, GstObject* from) {
    HRESULT hr = err ? HresultFromGstError(err->domain, err->code) : E_FAIL;
    // A source whose own error was swallowed while it started (uridecodebin
    // does that) reports only that its data flow stopped: it could not
    // deliver, whatever the reason.
    if (err && err->domain == GST_STREAM_ERROR && err->code == GST_STREAM_ERROR_FAILED &&
        GST_IS_ELEMENT(from) && GST_OBJECT_FLAG_IS_SET(from, GST_ELEMENT_FLAG_SOURCE))
        hr = VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    const HRESULT httpHr = HttpStatusResult(err);
    if (httpHr != S_OK) return httpHr;
    // A server that has nothing at the address (an RTSP path it does not
    // know) is the URL moniker's "object not found".
    // (An HTTP server's answer says it with its status; an HTTP source's own
    // NOT_FOUND is a name that does not resolve, which the graph's probe
    // tells.)
    if (hr == VFW_E_NOT_FOUND && g_ascii_strncasecmp(uri_.c_str(), "rtsp:", 5) == 0) {
        if (!httpStatusReported_) {
            httpStatusReported_ = true;
            Diagnose(uri_, std::string("the server has nothing at this address (") +
                               (err && err->message ? err->message : "not found") + ")");
        }
        return INET_E_OBJECT_NOT_FOUND;
    }
    // A server that refuses byte ranges, before any frame came: either a
    // demuxer that must skip ahead (an MP4 whose index is after its data)
    // asked the HTTP source for a part of the file the server will not send,
    // or the body ended before its announced length and the source's try to
    // go on from there was refused. Only the first asks the source to seek.
    // (Once frames have come, the refused range is the HTTP source's try to
    // go on after a dropped connection: the drop is what happened.)
    if (err && err->domain == GST_RESOURCE_ERROR &&
        rangesRefused_.load(std::memory_order_acquire) &&
        !sawFrame_.load(std::memory_order_acquire) &&
        (err->code == GST_RESOURCE_ERROR_SEEK || err->code == GST_RESOURCE_ERROR_READ)) {
        const int64_t length = httpLength_.load(std::memory_order_acquire);
        const uint64_t got = sourceBytes_.load(std::memory_order_acquire);
        if (!sourceSought_.load(std::memory_order_acquire) && length > 0 &&
            got < static_cast<uint64_t>(length)) {
            if (!noRangesReported_) {
                noRangesReported_ = true;
                Diagnose(uri_, "the server's answer ended after " + std::to_string(got) +
                                   " of its " + std::to_string(length) + " bytes");
            }
            return INET_E_DOWNLOAD_FAILURE;
        }
        hr = VFW_E_UNSUPPORTED_STREAM;
        ReportNoRanges();
    }
    return hr;
}

void MediaPipeline::HandleError(GstMessage* message, BusReport* report) {
    GstRef<GError> err;
    GstRef<gchar> dbg;
    gst_message_parse_error(message, err.out(), dbg.out());
    const HRESULT hr = ErrorResult(err.get(), GST_MESSAGE_SRC(message));
    if (hr == VFW_E_NO_DECOMPRESSOR && errorCount_ == 0) ReportMissingDecoder(dbg.get());
    GST_WARNING("error from %s: %s (%s) -> 0x%08x", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                err ? err.get()->message : "", dbg ? dbg.get() : "", static_cast<unsigned>(hr));
    if (errorHistory_.size() < kMaxPendingErrors) errorHistory_.push_back(hr);
    ++errorCount_;
    if (pendingErrors_.size() < kMaxPendingErrors) pendingErrors_.push_back(hr);
    report->error = true;
    report->errorCode = hr;
}

void MediaPipeline::Handle(GstMessage* message, BusReport* report) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            HandleError(message, report);
            break;
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_.get())) prerolled_ = true;
            break;
        case GST_MESSAGE_DURATION_CHANGED:
            report->durationChanged = true;
            break;
        case GST_MESSAGE_SEGMENT_DONE:
            report->segmentDone = true;
            segmentDoneUnreported_ = true;
            break;
        case GST_MESSAGE_BUFFERING: {
            // A live source's buffering is its own business (it never
            // waits for data): only a stream that can wait is paused for it.
            if (live_) break;
            gint percent = 100;
            gst_message_parse_buffering(message, &percent);
            bufferingPercent_.store(std::clamp(percent, 0, 100), std::memory_order_release);
            report->buffering = true;
            break;
        }
        case GST_MESSAGE_LATENCY:
            gst_bin_recalculate_latency(GST_BIN(pipeline_.get()));
            break;
        default:
            break;
    }
}

HRESULT HresultFromGstError(unsigned domain, int code) {
    if (domain == GST_RESOURCE_ERROR) {
        return code == GST_RESOURCE_ERROR_NOT_FOUND ? VFW_E_NOT_FOUND
                                                    : VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
    if (domain == GST_STREAM_ERROR) {
        switch (code) {
            case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            case GST_STREAM_ERROR_WRONG_TYPE:  // a text file, say
                return VFW_E_UNKNOWN_FILE_TYPE;
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
                return VFW_E_NO_DECOMPRESSOR;
            case GST_STREAM_ERROR_NOT_IMPLEMENTED:
                return E_NOTIMPL;
            default:
                return VFW_E_INVALID_FILE_FORMAT;
        }
    }
    if (domain == GST_CORE_ERROR) {
        if (code == GST_CORE_ERROR_MISSING_PLUGIN) return VFW_E_NO_DECOMPRESSOR;
        if (code == GST_CORE_ERROR_NEGOTIATION) return VFW_E_CANNOT_CONNECT;
    }
    return E_FAIL;
}

}  // namespace quartz
