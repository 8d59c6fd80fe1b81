/*
 * Holds one frame's bytes with its times, flags and optional media type, and hands them out
 * through IMediaSample. A refill calls Reserve, writes through Data, then calls Prepare, which
 * resets the flags, times and type the last user left behind. Nothing here locks, so a refill must
 * wait until IsFree is true.
 */
#include "FrameSample.h"

#include <new>

namespace quartz {

FrameSample* FrameSample::Create(LONG capacity) {
    auto* sample = new (std::nothrow) FrameSample();
    if (!sample) return nullptr;
    if (!sample->Reserve(capacity)) {
        sample->Release();
        return nullptr;
    }
    return sample;
}

FrameSample::~FrameSample() { ClearType(); }

// Only grows: asking for 100 bytes of a 200-byte buffer keeps it. Growing drops the old bytes and
// invalidates pointers from GetPointer; a failed allocation leaves buffer and capacity as they
// were.
bool FrameSample::Reserve(LONG capacity) {
    if (capacity <= capacity_) return true;
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[static_cast<size_t>(capacity)]);
    if (!data) return false;
    data_ = std::move(data);
    capacity_ = capacity;
    return true;
}

// The contents are freed before the structure that points to them. The null makes repeated calls
// harmless.
void FrameSample::ClearType() {
    if (type_) {
        FreeMediaTypeContents(type_);
        CoTaskMemFree(type_);
        type_ = nullptr;
    }
}

// length must lie within the reserved capacity.
void FrameSample::Prepare(LONG length, bool hasTime, REFERENCE_TIME start, REFERENCE_TIME stop,
                          bool discontinuity, const AM_MEDIA_TYPE* newType) {
    length_ = length;
    hasTime_ = hasTime;
    start_ = start;
    stop_ = stop;
    discontinuity_ = discontinuity;
    preroll_ = false;
    syncPoint_ = true;
    ClearType();
    if (newType) type_ = CreateMediaTypeCopy(newType);
}

HRESULT FrameSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both interfaces yield the same pointer, as COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT FrameSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = data_.get();
    return S_OK;
}

LONG FrameSample::GetSize() { return capacity_; }

HRESULT FrameSample::GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) {
    if (!hasTime_) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (pStart) *pStart = start_;
    if (pEnd) *pEnd = stop_;
    return S_OK;
}

HRESULT FrameSample::SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) {
    hasTime_ = pStart != nullptr;
    if (pStart) start_ = *pStart;
    // A start of 500 without an end gives a stop of 501, so the interval is not empty.
    stop_ = pEnd ? *pEnd : start_ + 1;
    return S_OK;
}

HRESULT FrameSample::IsSyncPoint() { return syncPoint_ ? S_OK : S_FALSE; }
HRESULT FrameSample::SetSyncPoint(BOOL b) {
    syncPoint_ = b != FALSE;
    return S_OK;
}
HRESULT FrameSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT FrameSample::SetPreroll(BOOL b) {
    preroll_ = b != FALSE;
    return S_OK;
}
LONG FrameSample::GetActualDataLength() { return length_; }
HRESULT FrameSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > capacity_) return VFW_E_BUFFER_OVERFLOW;
    length_ = length;
    return S_OK;
}

HRESULT FrameSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE means no format change; otherwise the caller owns the copy and frees it.
    if (!type_) return S_FALSE;
    *ppMediaType = CreateMediaTypeCopy(type_);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT FrameSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    // Clearing first means a failed copy leaves no type, not the old one.
    ClearType();
    if (pMediaType) {
        type_ = CreateMediaTypeCopy(pMediaType);
        if (!type_) return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT FrameSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT FrameSample::SetDiscontinuity(BOOL b) {
    discontinuity_ = b != FALSE;
    return S_OK;
}
HRESULT FrameSample::GetMediaTime(LONGLONG*, LONGLONG*) { return VFW_E_MEDIA_TIME_NOT_SET; }
HRESULT FrameSample::SetMediaTime(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

}  // namespace quartz
