// A media file's name as a project carries it, made this system's own.
//
// A project holds the name (MTFN) in the narrow encoding of the system that
// saved it: UTF-8 where the system's ANSI code page is UTF-8 (Linux), the
// ANSI code page (1252 on a Western Windows) elsewhere. Reading, a name that
// is valid UTF-8 is taken as UTF-8 and any other as an ANSI code page: this
// system's own when it is a single-byte page, else (this system's page being
// UTF-8) Windows' Western page, 1252, which cannot tell which page the
// other system used. The name is then written in this system's ANSI code
// page, which the module's names are in (docs/project-file.md).
//
// Threads: any; no state.
#pragma once

#include <windows.h>

namespace mediatexture_save {

enum class NameConversion {
    kUnchanged,         // ASCII, or already in this system's encoding
    kConverted,         // the same characters, now in this system's encoding
    kNotRepresentable,  // some character has no form in this system's page:
                        // left as read (saved again, it still names the
                        // file); it opens nothing here
    kTooLong,           // the converted name would not fit: left unchanged
};

// Converts the NUL-terminated name in szName (MAX_PATH bytes) in place.
NameConversion ToLocalMediaName(char (&szName)[MAX_PATH]);

// A cache file name for a name that cannot be written on this system:
// "media-<8 hex digits of the name's bytes>" and the name's extension when
// that is plain ASCII; always ASCII, the same for the same name.
void SubstituteCacheName(const char* pszStoredName, char (&szOut)[MAX_PATH]);

}  // namespace mediatexture_save
