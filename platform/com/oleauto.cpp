// BSTR strings and VARIANT values.
//
// A BSTR is one allocation: a 32-bit length in bytes (without the terminator),
// the characters, and a 16-bit NUL. The BSTR points at the first character.

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);
// Largest length whose byte count still fits into the 32-bit prefix.
constexpr UINT kMaxChars = 0x7FFFFFFFu / sizeof(OLECHAR) - 1;

DWORD* PrefixOf(BSTR s) { return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(s) - kPrefix); }

}  // namespace

extern "C" {

// Copies `ui` characters of strIn (which may hold NULs); with strIn null the
// characters are zero.
BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    if (ui > kMaxChars) return nullptr;
    const size_t bytes = static_cast<size_t>(ui) * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const DWORD byteLen = static_cast<DWORD>(bytes);
    std::memcpy(block, &byteLen, kPrefix);
    BSTR s = reinterpret_cast<BSTR>(block + kPrefix);
    if (strIn != nullptr)
        std::memcpy(s, strIn, bytes);
    else
        std::memset(s, 0, bytes);
    s[ui] = 0;
    return s;
}

BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    size_t n = 0;
    while (psz[n] != 0) ++n;
    if (n > kMaxChars) return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(n));
}

void STDAPICALLTYPE SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) std::free(PrefixOf(bstrString));
}

UINT STDAPICALLTYPE SysStringLen(BSTR pbstr) {
    if (pbstr == nullptr) return 0;
    DWORD byteLen;
    std::memcpy(&byteLen, PrefixOf(pbstr), kPrefix);
    return byteLen / sizeof(OLECHAR);
}

void STDAPICALLTYPE VariantInit(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

// Frees what the variant owns -- a BSTR, or one reference to an interface --
// and leaves it VT_EMPTY. A VT_BYREF variant owns nothing.
HRESULT STDAPICALLTYPE VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    BSTR bstr = nullptr;
    IUnknown* unk = nullptr;
    if ((vt & VT_BYREF) == 0) {
        switch (vt) {
            case VT_BSTR:
                bstr = pvarg->bstrVal;
                break;
            case VT_UNKNOWN:
                unk = pvarg->punkVal;
                break;
            // IDispatch derives from IUnknown alone, so the pointer is also its
            // IUnknown.
            case VT_DISPATCH:
                unk = reinterpret_cast<IUnknown*>(pvarg->pdispVal);
                break;
            default:
                break;
        }
    }
    // Empty first: releasing may run code that looks at the variant again.
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
    SysFreeString(bstr);
    if (unk != nullptr) unk->Release();
    return S_OK;
}

}  // extern "C"
