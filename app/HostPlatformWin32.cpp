// Files, the process and interrupts on Windows.
#include <windows.h>

#include <errors.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "HostPlatform.h"

namespace vantor {
namespace {

std::atomic<bool>* gInterruptFlag = nullptr;

// Runs on a thread the console makes for the event. Returning TRUE keeps the
// process alive, so the frame loop ends in order; a close or log-off still
// ends the process once the handlers have returned.
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (gInterruptFlag) gInterruptFlag->store(true);
            return TRUE;
        default:
            return FALSE;
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string LastErrorText(DWORD code) {
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
        message = number;
    }
    return message;
}

}  // namespace

std::string ProgramDirectory() {
    std::vector<char> buffer(32768);
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return ".";
    std::string path(buffer.data(), length);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string CurrentDirectory() {
    std::vector<char> buffer(32768);
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return ".";
    return std::string(buffer.data(), length);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || IsSeparator(directory.back())) return directory + name;
    return directory + "\\" + name;
}

bool IsAbsolutePath(const std::string& path) {
    // "C:\..." or "C:/...", UNC names "\\server\share", and names from the
    // current drive's root ("\clips\a.mp4"), which the system resolves itself.
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
    return !path.empty() && IsSeparator(path[0]);
}

bool FileReadable(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectories(const std::string& path, std::string* error) {
    // Each prefix that ends at a separator, then the whole; a drive ("C:") or
    // the start of an UNC name is not made.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && !IsSeparator(path[at])) continue;
        const std::string prefix = path.substr(0, at);
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        if (prefix.size() < 3 && IsSeparator(prefix[0])) continue;
        if (!CreateDirectoryA(prefix.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) {
                *error = "cannot make the base directory " + path + ": " + LastErrorText(code);
                return false;
            }
        }
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "the base directory " + path + " is not a directory";
        return false;
    }
    return true;
}

const char* ModuleFileName() { return "MediaTexture.dll"; }

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void* ModuleSymbol(void* handle, const char* name) {
    return handle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name))
                  : nullptr;
}

std::string ResultCodeText(long code) {
    char text[MAX_ERROR_TEXT_LEN];
    const DWORD length = AMGetErrorTextA(static_cast<HRESULT>(code), text, sizeof text);
    return std::string(text, length);
}

// The real graph manager writes no detail of its own.
std::string GraphFailureDetail() { return std::string(); }

void SetProcessEnvironment(const std::string& name, const std::string& value) {
    // The C runtime's copy, which getenv reads, and the process's own.
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void LowerThisThreadsPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

void InstallInterruptHandlers(std::atomic<bool>* flag) {
    gInterruptFlag = flag;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace vantor
