/*
 * Re-encodes a loaded media name between UTF-8 and an ANSI page by way of UTF-16, and builds an
 * ASCII substitute for a name the local page cannot spell. Conversion comes first and touches the
 * caller's buffer only once it has fully succeeded. The substitute is hashed from the name's bytes
 * as they stand, so it suits a name the conversion left as read.
 */
#include "MediaName.h"

#include <cstdint>
#include <cstring>

namespace mediatexture_save {
namespace {

// Windows' Western page: what a name that is not UTF-8 is read as where this
// system's own page is UTF-8.
constexpr UINT kWesternCodePage = 1252;

bool IsAscii(const char* psz) {
    for (; *psz != '\0'; ++psz)
        if (static_cast<unsigned char>(*psz) >= 0x80) return false;
    return true;
}

bool IsValidUtf8(const char* psz) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, psz, -1, nullptr, 0) > 0;
}

}  // namespace

NameConversion ToLocalMediaName(char (&szName)[MAX_PATH]) {
    szName[MAX_PATH - 1] = '\0';
    if (IsAscii(szName)) return NameConversion::kUnchanged;
    const UINT uLocal = GetACP();
    const bool bLocalIsUtf8 = uLocal == CP_UTF8;
    const bool bUtf8 = IsValidUtf8(szName);
    // Only a mismatch goes on. On a 1252 system the bytes C3 A9 pass as UTF-8 and become the
    // single byte E9.
    if (bUtf8 == bLocalIsUtf8) return NameConversion::kUnchanged;
    const UINT uFrom = bUtf8 ? CP_UTF8 : kWesternCodePage;

    WCHAR wszName[MAX_PATH];
    if (MultiByteToWideChar(uFrom, 0, szName, -1, wszName, MAX_PATH) <= 0)
        return NameConversion::kTooLong;
    char szLocal[MAX_PATH];
    BOOL bUsedDefault = FALSE;
    // UTF-8 has every character and takes no default character.
    const int iBytes =
        bLocalIsUtf8
            ? WideCharToMultiByte(CP_UTF8, 0, wszName, -1, szLocal, MAX_PATH, nullptr, nullptr)
            : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wszName, -1, szLocal, MAX_PATH,
                                  nullptr, &bUsedDefault);
    if (iBytes <= 0) return NameConversion::kTooLong;
    // Kept as it was read: saved again, the project still names the file.
    if (bUsedDefault) return NameConversion::kNotRepresentable;
    std::memcpy(szName, szLocal, static_cast<size_t>(iBytes));
    // iBytes counts the NUL. "é.avi" shrinks from 7 bytes to 6, so the old tail must be cleared.
    std::memset(szName + iBytes, 0, MAX_PATH - static_cast<size_t>(iBytes));
    return NameConversion::kConverted;
}

void SubstituteCacheName(const char* pszStoredName, char (&szOut)[MAX_PATH]) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* p = pszStoredName; *p != '\0'; ++p)
        hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    static const char kHex[] = "0123456789abcdef";
    char szBase[16] = "media-";
    // Highest digit first, shifts 28 down to 0, filling indexes 6 to 13 with leading zeros kept.
    for (int i = 0; i < 8; ++i) szBase[6 + i] = kHex[(hash >> (28 - 4 * i)) & 0xF];
    szBase[14] = '\0';
    std::memcpy(szOut, szBase, 15);
    const char* pszDot = std::strrchr(pszStoredName, '.');
    // szOut is already complete here: each early return just leaves the extension off.
    if (!pszDot || std::strchr(pszDot, '/') || std::strchr(pszDot, '\\')) return;
    const size_t extLength = std::strlen(pszDot);
    if (extLength > 16 || !IsAscii(pszDot)) return;
    for (const char* p = pszDot + 1; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '?' || c == '*' || c == ':') return;
    }
    // Overwrites the NUL at 14 and brings its own; at most 31 bytes are used.
    std::memcpy(szOut + 14, pszDot, extLength + 1);
}

}  // namespace mediatexture_save
