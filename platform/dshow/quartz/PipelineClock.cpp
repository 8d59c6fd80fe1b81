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

HRESULT PipelineClock::GetTime(REFERENCE_TIME* pTime) {
    if (!pTime) return E_POINTER;
    const REFERENCE_TIME now =
        UnitsFromNanoseconds(static_cast<LONGLONG>(gst_clock_get_time(clock_.get())));
    *pTime = now;
    return last_.exchange(now, std::memory_order_relaxed) == now ? S_FALSE : S_OK;
}

}  // namespace quartz
