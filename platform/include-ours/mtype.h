// CMediaType, the base classes' owning wrapper of AM_MEDIA_TYPE, and the
// free functions that create, copy and free media types. Header-only, so the
// graph manager and applications can use them without the base-class library.
//
// Ownership: an AM_MEDIA_TYPE owns its format block (pbFormat, allocated with
// CoTaskMemAlloc) and one reference on pUnk. FreeMediaType frees both;
// DeleteMediaType also frees a structure that was itself allocated with
// CoTaskMemAlloc (as IEnumMediaTypes::Next and IMediaSample::GetMediaType
// hand them out).
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <cguid.h>
#include <dshow.h>

#include <cstring>

inline void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk != nullptr) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

inline void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Deep copy into *pmtTarget (whose old contents are not freed).
// E_OUTOFMEMORY leaves the target without a format block.
inline HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (pmtTarget == nullptr || pmtSource == nullptr) return E_POINTER;
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != nullptr) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
    return S_OK;
}

// A CoTaskMemAlloc'ed deep copy (free with DeleteMediaType), or null.
inline AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == nullptr) return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType() { InitMediaType(); }
    explicit CMediaType(const GUID* majortype_) {
        InitMediaType();
        if (majortype_ != nullptr) majortype = *majortype_;
    }
    CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr) {
        HRESULT hr = CopyMediaType(this, &mt);
        if (FAILED(hr)) InitMediaType();
        if (phr != nullptr) *phr = hr;
    }
    CMediaType(const CMediaType& mt, HRESULT* phr = nullptr)
        : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr) {}
    ~CMediaType() { FreeMediaType(*this); }

    CMediaType& operator=(const CMediaType& mt) {
        Set(mt);
        return *this;
    }
    CMediaType& operator=(const AM_MEDIA_TYPE& mt) {
        Set(mt);
        return *this;
    }
    // Same major type, subtype and format type, and an equal format block.
    BOOL operator==(const CMediaType& rt) const {
        return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
               IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
               (cbFormat == 0 || std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
    }
    BOOL operator!=(const CMediaType& rt) const { return !(*this == rt); }

    HRESULT Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }
    HRESULT Set(const AM_MEDIA_TYPE& rt) {
        if (&rt == this) return S_OK;
        FreeMediaType(*this);
        HRESULT hr = CopyMediaType(this, &rt);
        if (FAILED(hr)) InitMediaType();
        return hr;
    }
    BOOL IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG sz) {
        if (sz == 0) {
            SetVariableSize();
        } else {
            bFixedSizeSamples = TRUE;
            lSampleSize = sz;
        }
    }
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies length bytes into a new format block. FALSE when out of memory.
    BOOL SetFormat(BYTE* pFormat, ULONG length) {
        if (AllocFormatBuffer(length) == nullptr) return FALSE;
        if (length != 0) std::memcpy(pbFormat, pFormat, length);
        return TRUE;
    }
    // A format block of length bytes (contents undefined), replacing any old
    // one; null when out of memory (the old block is then gone too).
    BYTE* AllocFormatBuffer(ULONG length) {
        if (cbFormat == length && pbFormat != nullptr) return pbFormat;
        ResetFormatBuffer();
        if (length == 0) return nullptr;
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
        if (pbFormat != nullptr) cbFormat = length;
        return pbFormat;
    }
    // Grows or shrinks the format block keeping its leading bytes.
    BYTE* ReallocFormatBuffer(ULONG length) {
        if (cbFormat == length && pbFormat != nullptr) return pbFormat;
        auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
        if (p == nullptr) return nullptr;
        if (pbFormat != nullptr) std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
        pbFormat = p;
        cbFormat = length;
        return pbFormat;
    }
    void ResetFormatBuffer() {
        CoTaskMemFree(pbFormat);
        pbFormat = nullptr;
        cbFormat = 0;
    }

    // An empty type: GUID_NULL everywhere, fixed-size samples of 1 byte (as
    // the platform's base classes start a type).
    void InitMediaType() {
        std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
        lSampleSize = 1;
        bFixedSizeSamples = TRUE;
    }
    // A type with GUID_NULL in its major type or format type (a wildcard).
    BOOL IsPartiallySpecified() const {
        return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
    }
    // Whether this type matches ppartial where ppartial is specified.
    BOOL MatchesPartial(const CMediaType* ppartial) const {
        if (!IsEqualGUID(ppartial->majortype, GUID_NULL) &&
            !IsEqualGUID(majortype, ppartial->majortype))
            return FALSE;
        if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, ppartial->subtype))
            return FALSE;
        if (!IsEqualGUID(ppartial->formattype, GUID_NULL)) {
            if (!IsEqualGUID(formattype, ppartial->formattype)) return FALSE;
            if (cbFormat != ppartial->cbFormat) return FALSE;
            if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0)
                return FALSE;
        }
        return TRUE;
    }
};
