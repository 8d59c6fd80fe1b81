// Code-page conversion between 8-bit strings and UTF-16, as the Win32 calls
// define it. The ANSI code page (CP_ACP) is UTF-8 on this platform unless a
// test makes it Windows-1252 (StandInSetAnsiCodePage), the single-byte page
// of a Western Windows; the OEM code page is UTF-8. UTF-8 pages differ only
// where Windows itself makes them differ: the default character of
// WideCharToMultiByte exists for an ANSI code page and is refused for
// CP_UTF8.
//
// Sizes follow the Win32 rules: a length of -1 means NUL-terminated and counts
// the terminator (which is converted too); an output size of 0 asks for the
// required size; an output buffer that is too small fails with
// ERROR_INSUFFICIENT_BUFFER and returns 0. Every conversion runs twice: once to
// count (and to find invalid input), then, when the result fits, to write.

#include <windows.h>
#include <standin/com_standin.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

constexpr WCHAR kReplacement = 0xFFFD;
constexpr UINT kWestern = 1252;

std::atomic<UINT> g_ansiCodePage{CP_UTF8};

bool IsKnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8 ||
           codePage == kWestern;
}

// The page a conversion really uses.
UINT Resolve(UINT codePage) {
    if (codePage == CP_ACP) return g_ansiCodePage.load();
    if (codePage == CP_OEMCP) return CP_UTF8;
    return codePage;
}

// Windows-1252: 0x80..0x9F hold punctuation and a few letters (the five
// unassigned bytes map to the C1 controls of the same value, as Windows maps
// them); every other byte is the Unicode character of its value.
constexpr WCHAR k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

template <bool Write>
size_t Decode1252(const unsigned char* in, size_t n, WCHAR* out) {
    if constexpr (Write)
        for (size_t i = 0; i < n; ++i)
            out[i] = in[i] >= 0x80 && in[i] <= 0x9F ? k1252High[in[i] - 0x80] : WCHAR(in[i]);
    return n;
}

// One byte per UTF-16 unit; a character the page lacks (a surrogate pair
// counts as one) becomes `replacement`.
template <bool Write>
size_t Encode1252(const WCHAR* in, size_t n, char* out, const char* replacement,
                  size_t replacementLen, bool* invalid) {
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cp = in[i];
        int byte = -1;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            byte = static_cast<int>(cp);
        } else {
            for (int k = 0; k < 32; ++k)
                if (k1252High[k] == cp) byte = 0x80 + k;
        }
        if (byte >= 0) {
            if constexpr (Write) out[bytes] = static_cast<char>(byte);
            ++bytes;
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
            ++i;
        *invalid = true;
        for (size_t k = 0; k < replacementLen; ++k) {
            if constexpr (Write) out[bytes] = replacement[k];
            ++bytes;
        }
    }
    return bytes;
}

// Decodes UTF-8 into UTF-16. An ill-formed sequence becomes one U+FFFD per
// maximal subpart (the Unicode recommendation that Windows follows): a lead
// byte with the continuation bytes that could still belong to it. Overlong
// forms, encoded surrogates and values above U+10FFFF are ill-formed.
// Returns the number of UTF-16 units; sets *invalid when anything was replaced.
template <bool Write>
size_t DecodeUtf8(const unsigned char* in, size_t n, WCHAR* out, bool* invalid) {
    size_t units = 0;
    auto emit = [&](uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            if constexpr (Write) {
                out[units] = static_cast<WCHAR>(0xD800 + (cp >> 10));
                out[units + 1] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
            }
            units += 2;
        } else {
            if constexpr (Write) out[units] = static_cast<WCHAR>(cp);
            units += 1;
        }
    };
    size_t i = 0;
    while (i < n) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        int need = 0;
        uint32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;  // no overlong three-byte forms
            else if (b == 0xED)
                hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;  // no overlong four-byte forms
            else if (b == 0xF4)
                hi = 0x8F;  // nothing above U+10FFFF
        } else {
            *invalid = true;
            emit(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n && in[j] >= lo && in[j] <= hi) {
            cp = (cp << 6) | (in[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++got;
            ++j;
        }
        if (got < need) {
            *invalid = true;
            emit(kReplacement);
        } else {
            emit(cp);
        }
        i = j;
    }
    return units;
}

// Encodes UTF-16 into UTF-8. An unpaired surrogate is replaced by
// `replacement` (U+FFFD in UTF-8, or an ANSI code page's default character);
// sets *invalid when that happened.
template <bool Write>
size_t EncodeUtf8(const WCHAR* in, size_t n, char* out, const char* replacement,
                  size_t replacementLen, bool* invalid) {
    size_t bytes = 0;
    auto put = [&](unsigned char c) {
        if constexpr (Write) out[bytes] = static_cast<char>(c);
        ++bytes;
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
                ++i;
            } else {
                *invalid = true;
                for (size_t k = 0; k < replacementLen; ++k)
                    put(static_cast<unsigned char>(replacement[k]));
                continue;
            }
        }
        if (cp < 0x80) {
            put(static_cast<unsigned char>(cp));
        } else if (cp < 0x800) {
            put(static_cast<unsigned char>(0xC0 | (cp >> 6)));
            put(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            put(static_cast<unsigned char>(0xE0 | (cp >> 12)));
            put(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else {
            put(static_cast<unsigned char>(0xF0 | (cp >> 18)));
            put(static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        }
    }
    return bytes;
}

size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    if (!IsKnownCodePage(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
        cbMultiByte < -1 || cchWideChar < 0 || (lpWideCharStr == nullptr && cchWideChar != 0))
        return Fail(ERROR_INVALID_PARAMETER);

    const auto* in = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    const size_t n =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    if (Resolve(CodePage) == kWestern) {
        if (cchWideChar == 0) return static_cast<int>(n);
        if (n > static_cast<size_t>(cchWideChar)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<int>(Decode1252<true>(in, n, lpWideCharStr));
    }
    bool invalid = false;
    const size_t needed = DecodeUtf8<false>(in, n, nullptr, &invalid);
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (needed > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    if (cchWideChar == 0) return static_cast<int>(needed);
    if (needed > static_cast<size_t>(cchWideChar)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    DecodeUtf8<true>(in, n, lpWideCharStr, &invalid);
    return static_cast<int>(needed);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    if (!IsKnownCodePage(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 || (lpMultiByteStr == nullptr && cbMultiByte != 0))
        return Fail(ERROR_INVALID_PARAMETER);
    // As on Windows: UTF-8 has no default character.
    if (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))
        return Fail(ERROR_INVALID_PARAMETER);

    // What stands for a character the code page cannot represent (here only an
    // unpaired surrogate): U+FFFD for UTF-8, the default character (by default
    // '?') for an ANSI code page.
    const char* replacement = "\xEF\xBF\xBD";
    size_t replacementLen = 3;
    if (CodePage != CP_UTF8) {
        replacement = "?";
        replacementLen = 1;
        if (lpDefaultChar != nullptr && lpDefaultChar[0] != '\0') {
            replacement = lpDefaultChar;
            replacementLen = strnlen(lpDefaultChar, 4);
        }
    }

    const size_t n =
        cchWideChar == -1 ? WideLength(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    bool invalid = false;
    if (Resolve(CodePage) == kWestern) {
        const size_t needed =
            Encode1252<false>(lpWideCharStr, n, nullptr, replacement, replacementLen, &invalid);
        if (invalid && (dwFlags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
        if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = invalid ? TRUE : FALSE;
        if (cbMultiByte == 0) return static_cast<int>(needed);
        if (needed > static_cast<size_t>(cbMultiByte)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        Encode1252<true>(lpWideCharStr, n, lpMultiByteStr, replacement, replacementLen, &invalid);
        return static_cast<int>(needed);
    }
    const size_t needed =
        EncodeUtf8<false>(lpWideCharStr, n, nullptr, replacement, replacementLen, &invalid);
    if (invalid && (dwFlags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = invalid ? TRUE : FALSE;
    if (needed > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    if (cbMultiByte == 0) return static_cast<int>(needed);
    if (needed > static_cast<size_t>(cbMultiByte)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    EncodeUtf8<true>(lpWideCharStr, n, lpMultiByteStr, replacement, replacementLen, &invalid);
    return static_cast<int>(needed);
}

UINT WINAPI GetACP(void) { return g_ansiCodePage.load(); }

UINT StandInSetAnsiCodePage(UINT codePage) {
    if (codePage != CP_UTF8 && codePage != kWestern) return 0;
    return g_ansiCodePage.exchange(codePage);
}

}  // extern "C"
