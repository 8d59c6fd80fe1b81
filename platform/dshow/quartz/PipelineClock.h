// PipelineClock: the graph's reference clock, the clock that the GStreamer
// pipeline runs on (the system's monotonic clock), in 100 ns units. The
// renderer schedules samples against it; the appsink has synchronised them to
// the same clock already, so a sample arrives when it is due.
//
// Threads: GetTime from any thread.
#pragma once

#include <atomic>

#include "ComObject.h"
#include "GstRef.h"

typedef struct _GstClock GstClock;

namespace quartz {

class PipelineClock final : public IReferenceClock, public RefCounted {
public:
    // Takes a reference to clock.
    explicit PipelineClock(GstClock* clock);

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
    GstRef<GstClock> clock_;
    std::atomic<REFERENCE_TIME> last_{0};
};

}  // namespace quartz
