// The host framework's system calls on Linux.
#include "host_os.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vantor::os {

// Wraps POSIX and dynamic loader calls for files, folders and libraries, reporting failures
// through return values. The functions share no state of their own, though some leave errno for
// the caller's message. KindOf follows symbolic links, so a link to a directory counts as a
// directory, and any failing stat counts as Missing.
FileKind KindOf(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

std::string CurrentDirectory() {
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

std::string CanonicalPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    // realpath returns null on failure and otherwise a buffer it allocated, which must be freed;
    // free accepts the null too.
    std::string out = real ? real : path;
    std::free(real);
    return out;
}

bool MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string UserDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, because the result must not depend on the current directory.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        struct passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return "/tmp/user-" + std::to_string(static_cast<unsigned long>(::getuid()));
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

int64_t Tell(std::FILE* file) {
    static_assert(sizeof(off_t) == 8, "64-bit file offsets");
    return static_cast<int64_t>(::ftello(file));
}

int Seek(std::FILE* file, int64_t offset, int origin) {
    return ::fseeko(file, static_cast<off_t>(offset), origin);
}

void* OpenLibrary(const std::string& path, std::string* why, bool* refused) {
    if (refused) *refused = false;
    ::dlerror();
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && why) {
        const char* text = ::dlerror();
        *why = text ? text : "unknown reason";
    }
    return handle;
}

// dlsym also searches the libraries a module depends on, and the host modules
// that a channel module links export entry points of the same names.
void* OwnSymbol(void* library, const char* name) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) return nullptr;
    struct link_map* own = nullptr;
    if (::dlinfo(library, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
    Dl_info info;
    struct link_map* owner = nullptr;
    if (!::dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || !owner)
        return nullptr;
    return owner == own ? symbol : nullptr;
}

void CloseLibrary(void* library) { ::dlclose(library); }

bool LoaderCallsDllMain() { return false; }

}  // namespace vantor::os
