// The host framework's system calls on Windows: the Win32 calls a Windows
// host makes (LoadLibraryA, GetProcAddress, CreateDirectoryA, MoveFileExA,
// the known folder of the user's application data).
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "host_os.h"

#include <cstdlib>

namespace vantor::os {

namespace {
std::string Slashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
}  // namespace

// Failure to read the attributes, whatever its cause, counts as Missing, so a path the process may
// not query looks the same as an absent one. The directory bit is tested before the device bit.
FileKind KindOf(const std::string& path) {
    if (path.empty()) return FileKind::Missing;
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::Regular;
}

std::string CurrentDirectory() {
    // Asked with size 0, the call returns the room needed including the NUL; the second call
    // returns the length without it. For C:\Work that is 8, then 7, and resize drops the spare
    // byte.
    DWORD n = ::GetCurrentDirectoryA(0, nullptr);
    if (n == 0) return std::string();
    std::string out(n, '\0');
    n = ::GetCurrentDirectoryA(n, out.data());
    out.resize(n);
    return Slashes(out);
}

// Serves as a key for comparing names: C:\Mods\A.dll and c:/mods/a.DLL both give c:/mods/a.dll,
// which lets HostLoadModule find a module already loaded under another spelling. Links are not
// resolved here.
std::string CanonicalPath(const std::string& path) {
    DWORD n = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::string out(n, '\0');
    n = ::GetFullPathNameA(path.c_str(), n, out.data(), nullptr);
    out.resize(n);
    // File names compare without regard to case on Windows.
    std::string folded = Slashes(out);
    ::CharLowerBuffA(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

bool MakeDirectory(const std::string& path) {
    if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
    DWORD error = ::GetLastError();
    // A drive root ("C:") answers ERROR_ACCESS_DENIED rather than "exists".
    return error == ERROR_ALREADY_EXISTS ||
           (error == ERROR_ACCESS_DENIED && KindOf(path) == FileKind::Directory);
}

std::string UserDataDirectory() {
    // Starts null so that the CoTaskMemFree below is valid even when the call sets nothing.
    PWSTR wide = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &wide)) && wide) {
        // With -1 as the input length the count includes the NUL, so 1 means an empty name and 0 a
        // failure; both leave the result empty.
        int n = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (n > 1) {
            out.assign(static_cast<size_t>(n), '\0');
            ::WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), n, nullptr, nullptr);
            out.resize(static_cast<size_t>(n - 1));
        }
    }
    ::CoTaskMemFree(wide);
    return Slashes(out);
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// long has 32 bits on Windows, so plain ftell could not report positions past 2 GB.
int64_t Tell(std::FILE* file) { return ::_ftelli64(file); }

int Seek(std::FILE* file, int64_t offset, int origin) { return ::_fseeki64(file, offset, origin); }

void* OpenLibrary(const std::string& path, std::string* why, bool* refused) {
    if (refused) *refused = false;
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module) {
        // Read at once, before another system call can replace the thread's last error.
        DWORD error = ::GetLastError();
        if (refused) *refused = error == ERROR_DLL_INIT_FAILED;
        if (why) *why = "error " + std::to_string(static_cast<unsigned long>(error));
    }
    return reinterpret_cast<void*>(module);
}

// GetProcAddress looks only at the module's own exports.
void* OwnSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

// Makes StartModule skip its own DllMain call, which would otherwise start the module a second
// time.
bool LoaderCallsDllMain() { return true; }

}  // namespace vantor::os
