// What the host framework needs of the operating system, in one small
// interface with one implementation per system: host_os_posix.cpp (Linux)
// and host_os_windows.cpp (the Windows build, with the Win32 calls a
// Windows host makes). Paths are '/'-separated on the way in (ToSlashes);
// Windows takes those as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantor::os {

enum class FileKind { Missing, Regular, Directory, Other };
FileKind KindOf(const std::string& path);

// The process's current directory, '/'-separated; "" when unknown.
std::string CurrentDirectory();
// The file's canonical absolute name (links resolved where the system has
// them); the name itself when that fails.
std::string CanonicalPath(const std::string& path);
// Creates one directory; true when it was created or already exists.
bool MakeDirectory(const std::string& path);
// The user's per-application data folder (Linux: $XDG_DATA_HOME or
// ~/.local/share; Windows: the known folder of the roaming application data),
// without a trailing separator; "" when the system gives none.
std::string UserDataDirectory();
// Renames `from` to `to`, replacing an existing `to`.
bool ReplaceFile(const std::string& from, const std::string& to);

// 64-bit file positions on every system (Tell: -1 on failure).
int64_t Tell(std::FILE* file);
int Seek(std::FILE* file, int64_t offset, int origin);  // 0 on success, as fseek

// --- Libraries ------------------------------------------------------------------
// Loads a library by path. On Windows the loader calls the library's DllMain
// itself (a FALSE result fails the load: *refused is set); on Linux the
// caller calls it (LoaderCallsDllMain() is false). Null on failure with *why.
void* OpenLibrary(const std::string& path, std::string* why, bool* refused);
// The symbol when the library itself exports it (not one of the libraries it
// depends on).
void* OwnSymbol(void* library, const char* name);
void CloseLibrary(void* library);
bool LoaderCallsDllMain();

}  // namespace vantor::os
