// The Win32 calls of the process and the file system that the module uses:
// the thread's last error, the current directory, directory creation, debug
// output, deleting and renaming files, the tick count and sleeping, and
// libraries loaded at run time.
//
// Path arguments: on Windows both '\' and '/' separate the parts of a path, so
// a '\' in a path given here is taken as a separator and becomes '/'. (A file
// name that really contains a backslash cannot be named through these calls.)

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

std::string NativePath(const char* path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Win32 error for a failed call on a directory path. A missing last component
// is ERROR_FILE_NOT_FOUND for SetCurrentDirectoryA and ERROR_PATH_NOT_FOUND
// for CreateDirectoryA, as Windows reports them.
DWORD ErrorFromErrno(int err, DWORD notFound) {
    switch (err) {
        case ENOENT:
            return notFound;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

// The platform library that carries out a Windows library named "NAME.dll":
// libNAME.so, beside this one. The D3DX subset lives in the Direct3D
// library.
std::string PlatformLibraryFor(const char* name) {
    std::string stem(name);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && strcasecmp(stem.c_str() + dot, ".dll") == 0) stem.resize(dot);
    for (char& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (stem == "d3dx9_43") stem = "d3d9";
    return "lib" + stem + ".so";
}

std::string DirectoryOfThisLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PlatformLibraryFor), &info) == 0 || !info.dli_fname)
        return std::string();
    std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) { return t_lastError; }

void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

// Returns the length without the terminator when the directory fits into
// nBufferLength characters (terminator included); otherwise the size needed,
// terminator included, and the buffer is left alone.
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) {
        SetLastError(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
        return 0;
    }
    const size_t len = std::strlen(cwd);
    DWORD result;
    if (lpBuffer != nullptr && len < nBufferLength) {
        std::memcpy(lpBuffer, cwd, len + 1);
        result = static_cast<DWORD>(len);
    } else {
        result = static_cast<DWORD>(len + 1);
    }
    std::free(cwd);
    return result;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
    if (lpPathName == nullptr || lpPathName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (chdir(NativePath(lpPathName).c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
        return FALSE;
    }
    return TRUE;
}

// Creates one directory; its parent must exist. The security attributes have
// no meaning here and are ignored.
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (lpPathName == nullptr || lpPathName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (mkdir(NativePath(lpPathName).c_str(), 0777) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    return TRUE;
}

// Removes a file. A symbolic link is removed itself, never what it points
// to; a directory is refused (ERROR_ACCESS_DENIED), as on Windows.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr || lpFileName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string path = NativePath(lpFileName);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
        return FALSE;
    }
    return TRUE;
}

// Renames a file within one file system. Without MOVEFILE_REPLACE_EXISTING an
// existing destination (a symbolic link counts, whatever it points to) fails
// with ERROR_ALREADY_EXISTS; with it, a file or link at the destination is
// replaced in one step (the link itself, never its target). A directory at
// the destination is refused (ERROR_ACCESS_DENIED). MOVEFILE_COPY_ALLOWED is
// accepted but moves across file systems still fail, and
// MOVEFILE_WRITE_THROUGH also flushes the directory.
BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    if (lpExistingFileName == nullptr || lpExistingFileName[0] == '\0' ||
        lpNewFileName == nullptr || lpNewFileName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string from = NativePath(lpExistingFileName);
    const std::string to = NativePath(lpNewFileName);
    struct stat source {};
    if (lstat(from.c_str(), &source) != 0) {
        SetLastError(ErrorFromErrno(errno, ERROR_FILE_NOT_FOUND));
        return FALSE;
    }
    struct stat target {};
    if (lstat(to.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if ((dwFlags & MOVEFILE_REPLACE_EXISTING) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(errno == EXDEV ? ERROR_ACCESS_DENIED
                                    : ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
        return FALSE;
    }
    if (dwFlags & MOVEFILE_WRITE_THROUGH) sync();
    return TRUE;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) { return TRUE; }

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    // One write, so that lines from several threads do not interleave.
    std::fwrite(lpOutputString, 1, std::strlen(lpOutputString), stderr);
    std::fflush(stderr);
}

// Milliseconds since an arbitrary start (the system's boot), wrapping at 2^32.
DWORD WINAPI GetTickCount(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName || !*lpLibFileName) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    void* handle = nullptr;
    if (std::strchr(lpLibFileName, '/') || std::strchr(lpLibFileName, '\\')) {
        handle = dlopen(NativePath(lpLibFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        const std::string file = PlatformLibraryFor(lpLibFileName);
        handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        const std::string dir = DirectoryOfThisLibrary();
        if (!handle && !dir.empty())
            handle = dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) t_lastError = ERROR_MOD_NOT_FOUND;
    return static_cast<HMODULE>(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!hModule || !lpProcName) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    void* symbol = dlsym(static_cast<void*>(hModule), lpProcName);
    if (!symbol) {
        t_lastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    if (!hLibModule || dlclose(static_cast<void*>(hLibModule)) != 0) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(dwMilliseconds / 1000u);
    ts.tv_nsec = static_cast<long>(dwMilliseconds % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // extern "C"
