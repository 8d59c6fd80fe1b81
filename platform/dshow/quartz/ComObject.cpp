/*
 * Converts and copies the strings and media types that cross COM interfaces. Blocks handed out
 * come from CoTaskMemAlloc, so the receiver frees them with CoTaskMemFree. FreeMediaTypeContents
 * releases what a copied media type holds, but not the AM_MEDIA_TYPE struct itself.
 */
#include "ComObject.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "GstRef.h"

namespace quartz {

bool WideToUtf8(LPCWSTR text, std::string* out) {
    if (!text) return false;
    GstRef<GError> err;
    GstRef<gchar> utf8(
        g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, err.out()));
    if (!utf8) return false;
    out->assign(utf8.get());
    return true;
}

void CopyWide(WCHAR* dst, size_t capacity, const std::u16string& src) {
    if (!dst || capacity == 0) return;
    // One place is kept for the terminator: with capacity 4, a five-character text is cut to three
    // characters plus the zero.
    const size_t n = std::min(src.size(), capacity - 1);
    std::memcpy(dst, src.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

LPWSTR CoTaskWideCopy(const std::u16string& src) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((src.size() + 1) * sizeof(WCHAR)));
    if (!p) return nullptr;
    std::memcpy(p, src.data(), src.size() * sizeof(WCHAR));
    p[src.size()] = 0;
    return p;
}

void FreeMediaTypeContents(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    if (mt->pbFormat) CoTaskMemFree(mt->pbFormat);
    mt->pbFormat = nullptr;
    mt->cbFormat = 0;
    if (mt->pUnk) mt->pUnk->Release();
    mt->pUnk = nullptr;
}

HRESULT CopyMediaTypeContents(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    *dst = *src;
    // The struct assignment has copied src's pointer; clearing it keeps dst from sharing, and
    // later freeing, src's format block.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
    if (src->cbFormat && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            // No reference on pUnk has been taken yet, so the pointer is cleared to keep a later
            // free from releasing src's.
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
        dst->cbFormat = src->cbFormat;
    }
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE* src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (FAILED(CopyMediaTypeContents(mt, src))) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

}  // namespace quartz
