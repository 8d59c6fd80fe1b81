// Shared pieces of the graph manager's COM objects: the reference count that
// every object of this library carries (and that counts in the stand-in
// live-object count), media-type helpers and text conversion.
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <qnetwork.h>
#include <standin/com_standin.h>

#include <atomic>
#include <string>

namespace quartz {

// Base of every heap-allocated COM object of this library. The count starts
// at 1: the creator owns the first reference. Objects are destroyed through
// Release only.
class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

protected:
    RefCounted() { StandInObjectCreated(); }
    virtual ~RefCounted() { StandInObjectDestroyed(); }

    ULONG AddRefImpl() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG ReleaseImpl() {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            // A reference taken and given back while the object tears itself
            // down (a filter querying its graph, say) must not delete it twice.
            refs_.store(1, std::memory_order_relaxed);
            delete this;
        }
        return left;
    }
    // Whether the creator's reference is the only one left (used by pools).
    bool IsSoleOwner() const { return refs_.load(std::memory_order_acquire) == 1; }

private:
    std::atomic<ULONG> refs_{1};
};

// UTF-16 (WCHAR) to UTF-8; false for a null pointer or text that is not
// valid UTF-16.
bool WideToUtf8(LPCWSTR text, std::string* out);
// Copies a wide string into a fixed WCHAR buffer, cutting it to fit and
// always terminating it.
void CopyWide(WCHAR* dst, size_t capacity, const std::u16string& src);
// A CoTaskMemAlloc'ed copy of a wide string (QueryId and the like).
LPWSTR CoTaskWideCopy(const std::u16string& src);

// Media types: deep copies and freeing of the format block, as FreeMediaType
// and CopyMediaType do for filters.
void FreeMediaTypeContents(AM_MEDIA_TYPE* mt);
HRESULT CopyMediaTypeContents(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE* src);

// The graph manager's private identities: QueryInterface with these gives the
// library's own object behind an interface pointer (with a reference), so
// that the graph recognises its own filters and pins.
DEFINE_GUID(IID_IQuartzSourceFilter, 0x6c1a3f52, 0x9b1e, 0x4d0a, 0x8e, 0x33, 0x51, 0x0f, 0x2a, 0x7c,
            0x44, 0x01);
DEFINE_GUID(IID_IQuartzGraph, 0x6c1a3f52, 0x9b1e, 0x4d0a, 0x8e, 0x33, 0x51, 0x0f, 0x2a, 0x7c, 0x44,
            0x02);

}  // namespace quartz

// IUnknown's three methods for a class deriving from RefCounted; the class
// writes its own QueryInterface.
#define QUARTZ_REFCOUNT_METHODS                                        \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefImpl(); } \
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseImpl(); }
