/*
 * Turns a GStreamer clock's nanoseconds into 100 ns reference time. GetTime and Follow read it
 * through NowLocked under the mutex, and only they move last_ on. Follow picks offset_ so that the
 * new clock continues the old one's time.
 */
#include "PipelineClock.h"

#include <gst/gst.h>

#include <MediaTime.h>

namespace quartz {

PipelineClock::PipelineClock(GstClock* clock) : clock_(NewRef(clock)) {}

PipelineClock::~PipelineClock() = default;

HRESULT PipelineClock::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
        *ppv = static_cast<IReferenceClock*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

REFERENCE_TIME PipelineClock::NowLocked() {
    const GstClockTime ns = clock_ ? gst_clock_get_time(clock_.get()) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(ns)) return last_;
    const REFERENCE_TIME now = UnitsFromNanoseconds(static_cast<LONGLONG>(ns)) + offset_;
    // A sound clock stands still while its sink does not play, and never
    // goes back; this keeps it so whatever the clock does.
    return now > last_ ? now : last_;
}

void PipelineClock::Follow(GstClock* clock) {
    if (!clock) return;
    CMutexLock lock(mutex_);
    if (clock == clock_.get()) return;
    // Must come before clock_ changes: it needs the old clock with the old offset_.
    const REFERENCE_TIME was = NowLocked();
    clock_ = NewRef(clock);
    const GstClockTime ns = gst_clock_get_time(clock);
    // With was at 500 and the new clock at 200 units, offset_ becomes 300.
    offset_ =
        GST_CLOCK_TIME_IS_VALID(ns) ? was - UnitsFromNanoseconds(static_cast<LONGLONG>(ns)) : was;
    last_ = was;
}

REFERENCE_TIME PipelineClock::ReferenceTimeOf(uint64_t clockNs) {
    CMutexLock lock(mutex_);
    // Not held to last_, so an earlier clock time stays earlier.
    return UnitsFromNanoseconds(static_cast<LONGLONG>(clockNs)) + offset_;
}

HRESULT PipelineClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime) return E_POINTER;
    CMutexLock lock(mutex_);
    const REFERENCE_TIME now = NowLocked();
    *pTime = now;
    // Compared before last_ moves; *pTime is filled in even for S_FALSE.
    if (now == last_) return S_FALSE;
    last_ = now;
    return S_OK;
}

}  // namespace quartz
