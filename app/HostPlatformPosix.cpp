// Files, the process and interrupts on a POSIX system.
#include "HostPlatform.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <errors.h>
#include <standin/quartz_standin.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vantor {
namespace {

// Borrowed from the caller of InstallInterruptHandlers. The handlers are not removed here, so the
// flag must live as long as a signal can arrive.
std::atomic<bool>* gInterruptFlag = nullptr;

extern "C" void OnInterrupt(int) {
    if (gInterruptFlag) gInterruptFlag->store(true);
}

}  // namespace

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    // readlink adds no terminator and cuts a long path silently, so the string is built from the
    // returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    // "/opt/bin/vantor" gives "/opt/bin"; "/vantor" gives "/", since cutting at slash 0 would
    // leave an empty string.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size())) return ".";
    return buffer.data();
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    // An empty directory yields the bare name; adding the separator would turn a relative name
    // into one at the root.
    if (directory.empty() || directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool FileReadable(const std::string& path) {
    // A regular file only: opening a FIFO without a writer would block.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

bool MakeDirectories(const std::string& path, std::string* error) {
    // Starting at 1 skips the empty prefix before a leading slash: "/a/b" makes "/a", then "/a/b".
    // An empty path skips the loop and fails at the stat below.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string prefix = path.substr(0, at);
        // EEXIST also comes back when a plain file has the name, which is why the finished path is
        // checked again after the loop.
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make the base directory " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = "the base directory " + path + " is not a directory";
        return false;
    }
    return true;
}

const char* ModuleFileName() { return "MediaTexture.so"; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

void* ModuleSymbol(void* handle, const char* name) {
    // dlsym takes a null handle as RTLD_DEFAULT on Linux and would search the whole process, hence
    // the test.
    return handle ? dlsym(handle, name) : nullptr;
}

std::string ResultCodeText(long code) {
    char text[MAX_ERROR_TEXT_LEN];
    const DWORD length = AMGetErrorTextA(static_cast<HRESULT>(code), text, sizeof text);
    return std::string(text, length);
}

std::string GraphFailureDetail() {
    char text[512];
    StandInGraphLastDetail(text, sizeof text);
    return text;
}

void SetProcessEnvironment(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void LowerThisThreadsPriority() {
    // Linux gives each thread a nice value of its own: 10 above the rest
    // takes about a tenth of a core the playback threads want too.
    errno = 0;
    // -1 is a valid nice value as well as the error return, so only errno, cleared beforehand,
    // tells them apart. A value of 0 becomes 10; 15 stops at 19.
    const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), std::min(now + 10, 19));
}

void InstallInterruptHandlers(std::atomic<bool>* flag) {
    // Stored before the handlers are installed, so that the first signal already finds it.
    gInterruptFlag = flag;
    // Zeroed flags leave SA_RESTART off, so a blocking call may return EINTR after a signal.
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace vantor
