// PipelineClock: the graph's reference clock, in 100 ns units. It reads the
// clock that the GStreamer pipeline runs on: the sound sink's own clock when
// the graph plays sound on a sound server or device (as a DirectShow graph
// takes its sound renderer's clock), the system's monotonic clock otherwise.
// The renderer schedules samples against it; the appsink has synchronised
// them to the same clock already, so a sample arrives when it is due.
//
// The pipeline chooses its clock each time it starts playing, so the graph
// follows it there (Follow). The time stays monotonic across a change of
// clock: it goes on from where the last clock stood, and the pipeline's
// times are turned into the reference clock's through ReferenceTimeOf.
//
// Threads: GetTime from any thread; Follow and ReferenceTimeOf from the
// thread that changes the pipeline's state.
#pragma once

#include <ThreadSafety.h>

#include <cstdint>

#include "ComObject.h"
#include "GstRef.h"

typedef struct _GstClock GstClock;

namespace quartz {

class PipelineClock final : public IReferenceClock, public RefCounted {
public:
    // Takes a reference to clock.
    explicit PipelineClock(GstClock* clock);

    // Reads clock from now on (a reference is taken); the time goes on from
    // where the clock read before stood. A null clock or the same clock
    // changes nothing.
    void Follow(GstClock* clock);
    // A time of the clock followed (ns), as the reference clock's time.
    REFERENCE_TIME ReferenceTimeOf(uint64_t clockNs);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    QUARTZ_REFCOUNT_METHODS
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTime) override;
    // Event-handle notifications are not offered: the renderer waits on its
    // own condition variable against GetTime.
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT,
                                         DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                             DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    ~PipelineClock() override;
    REFERENCE_TIME NowLocked() REQUIRES(mutex_);

    CMutex mutex_;
    GstRef<GstClock> clock_ GUARDED_BY(mutex_);
    // Added to the clock's time (units): what keeps the time going on
    // across a change of clock.
    REFERENCE_TIME offset_ GUARDED_BY(mutex_) = 0;
    // The last time answered, for S_FALSE and for monotonic time.
    REFERENCE_TIME last_ GUARDED_BY(mutex_) = 0;
};

}  // namespace quartz
