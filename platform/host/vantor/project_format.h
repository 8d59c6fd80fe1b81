// Constants of the project file (docs/project-file.md), shared by the writer
// and the reader.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace vantor {

inline constexpr char kProjectMagic[8] = {'V', 'N', 'T', 'P', 'R', 'O', 'J', '\x1A'};
inline constexpr uint32_t kProjectVersion = 1;
inline constexpr size_t kFileHeaderSize = 16;  // magic, version, record count
inline constexpr char kRecordMarker[4] = {'C', 'H', 'A', 'N'};
inline constexpr size_t kRecordHeaderSize = 24;  // marker, type GUID, body size
inline constexpr size_t kTagHeaderSize = 8;      // name, content size
inline constexpr size_t kBlockHeaderSize = 4;    // size

// Limits a reader enforces before it allocates anything for a file.
inline constexpr uint32_t kMaxRecords = 65536;
inline constexpr size_t kMaxIndexEntries = 1u << 20;  // tags and blocks of one file

inline void PutU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// GUID as 16 bytes: Data1 (LE 32), Data2 (LE 16), Data3 (LE 16), Data4.
inline void PutGuid(unsigned char* p, const GUID& g) {
    PutU32(p, g.Data1);
    p[4] = static_cast<unsigned char>(g.Data2);
    p[5] = static_cast<unsigned char>(g.Data2 >> 8);
    p[6] = static_cast<unsigned char>(g.Data3);
    p[7] = static_cast<unsigned char>(g.Data3 >> 8);
    std::memcpy(p + 8, g.Data4, 8);
}
inline GUID GetGuid(const unsigned char* p) {
    GUID g;
    g.Data1 = GetU32(p);
    g.Data2 = static_cast<WORD>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<WORD>(p[6] | (p[7] << 8));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

// A tag text as its four bytes: 1 to 4 characters, NUL-padded. False for
// anything else.
inline bool EncodeTag(const char* tag, char out[4]) {
    if (!tag) return false;
    size_t n = std::strlen(tag);
    if (n == 0 || n > 4) return false;
    std::memset(out, 0, 4);
    std::memcpy(out, tag, n);
    return true;
}

}  // namespace vantor
