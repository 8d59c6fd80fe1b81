// FrameSample: one converted video frame as the renderer receives it through
// IMemInputPin::Receive. The delivery thread fills it; the renderer reads it
// during Receive (and may keep a reference). Samples are pooled by VideoPin:
// one whose only reference is the pool's may be filled again.
#pragma once

#include <memory>

#include "ComObject.h"

namespace quartz {

class FrameSample final : public IMediaSample, public RefCounted {
public:
    // nullptr when the memory cannot be had.
    static FrameSample* Create(LONG capacity);

    // --- delivery thread, while no one else holds the sample ---
    // Makes room for at least `capacity` bytes; false when out of memory.
    bool Reserve(LONG capacity);
    BYTE* Data() { return data_.get(); }
    // Times in 100 ns relative to the renderer's stream start; hasTime false
    // for a sample without time (rendered at once).
    void Prepare(LONG length, bool hasTime, REFERENCE_TIME start, REFERENCE_TIME stop,
                 bool discontinuity, const AM_MEDIA_TYPE* newType);
    bool IsFree() const { return IsSoleOwner(); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    QUARTZ_REFCOUNT_METHODS
    // IMediaSample
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL b) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL b) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL b) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override;

private:
    FrameSample() = default;
    ~FrameSample() override;
    void ClearType();

    std::unique_ptr<BYTE[]> data_;
    LONG capacity_ = 0;
    LONG length_ = 0;
    bool hasTime_ = false;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME stop_ = 0;
    bool discontinuity_ = false;
    bool syncPoint_ = true;  // decoded frames stand on their own
    bool preroll_ = false;
    AM_MEDIA_TYPE* type_ = nullptr;  // set when the format changes with this sample
};

}  // namespace quartz
