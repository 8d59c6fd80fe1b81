// Channel modules: loading by file path, the entry points, and creating
// channels by type identifier. The registry of loaded modules is process-wide
// because the dynamic loader's state is: a module is loaded once per process.
#include <Vantor.h>
#include <standin/host_standin.h>

#include "host_os.h"
#include "path_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

typedef BOOL(WINAPI* PFN_DllMain)(HMODULE, DWORD, LPVOID);

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<HostChannelModule>> modules;  // guarded by lock
    std::vector<std::string> canonical;                       // realpath of each
};

// Never destroyed: modules stay loaded as long as the process lives.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

namespace {

// What one loading attempt knows of the module: its name as the messages
// quote it and, once open, the library and its entry points.
struct Loading {
    std::string quoted;  // 'path', for the messages
    void* handle = nullptr;
    PFN_ChannelModuleGetType getType = nullptr;
    PFN_ChannelModuleInitDLL initDll = nullptr;
    PFN_DllMain dllMain = nullptr;  // when the host calls it (not Windows' loader)
};

// The file the name stands for, as a canonical path; empty (with *error)
// when there is no regular file of that name.
std::string FindModuleFile(const char* path, const std::string& quoted, std::string* error) {
    std::string file = vantor::ToSlashes(path);
    // A bare name would send the dynamic loader searching the library path.
    if (file.find('/') == std::string::npos) file = "./" + file;
    vantor::os::FileKind kind = vantor::os::KindOf(file);
    if (kind == vantor::os::FileKind::Missing) {
        SetError(error, "cannot load module " + quoted + ": no such file");
        return std::string();
    }
    if (kind != vantor::os::FileKind::Regular) {
        SetError(error, "cannot load module " + quoted + ": not a regular file");
        return std::string();
    }
    return vantor::os::CanonicalPath(file);
}

// Opens the library by its full name (so that the system's own library
// search is not used) and finds GetType and InitDLL. False (with *error, the
// library closed) when it is no channel module.
bool OpenModuleLibrary(const std::string& canonical, Loading& m, std::string* error) {
    std::string why;
    bool refused = false;
    m.handle = vantor::os::OpenLibrary(canonical, &why, &refused);
    if (!m.handle) {
        SetError(error, "cannot load module " + m.quoted +
                            (refused ? ": the module refused to load (DllMain returned FALSE)"
                                     : ": not a loadable library (" + why + ")"));
        return false;
    }
    m.getType =
        reinterpret_cast<PFN_ChannelModuleGetType>(vantor::os::OwnSymbol(m.handle, "GetType"));
    m.initDll =
        reinterpret_cast<PFN_ChannelModuleInitDLL>(vantor::os::OwnSymbol(m.handle, "InitDLL"));
    if (m.getType && m.initDll) return true;
    vantor::os::CloseLibrary(m.handle);
    std::string missing = !m.getType && !m.initDll ? "GetType and InitDLL"
                          : !m.getType             ? "GetType"
                                                   : "InitDLL";
    SetError(error, "cannot load module " + m.quoted + ": not a channel module (it exports no " +
                        missing + ")");
    return false;
}

// Starts the module (DllMain, where Windows' loader has not called it
// already) and reads its type. False (with *error, the library closed and,
// when it was started, detached again) when it refuses or has no type.
bool StartModule(Loading& m, ChannelType* pType, std::string* error) {
    m.dllMain = vantor::os::LoaderCallsDllMain()
                    ? nullptr
                    : reinterpret_cast<PFN_DllMain>(vantor::os::OwnSymbol(m.handle, "DllMain"));
    if (m.dllMain && !m.dllMain(static_cast<HMODULE>(m.handle), DLL_PROCESS_ATTACH, nullptr)) {
        vantor::os::CloseLibrary(m.handle);
        SetError(error, "cannot load module " + m.quoted +
                            ": the module refused to load (DllMain returned FALSE)");
        return false;
    }
    ChannelType* type = m.getType();
    if (!type) {
        if (m.dllMain) m.dllMain(static_cast<HMODULE>(m.handle), DLL_PROCESS_DETACH, nullptr);
        vantor::os::CloseLibrary(m.handle);
        SetError(error, "cannot load module " + m.quoted + ": its GetType returned null");
        return false;
    }
    *pType = *type;
    return true;
}

}  // namespace

const HostChannelModule* HostLoadModule(const char* path, std::string* error) {
    try {
        if (!path || !*path) {
            SetError(error, "cannot load module: no file name given");
            return nullptr;
        }
        Loading m;
        // Built by appending: GCC 12 reports a false -Wrestrict on
        // `"'" + std::string(...)` at -O3.
        m.quoted.assign(1, '\'');
        m.quoted.append(path).push_back('\'');
        const std::string canonical = FindModuleFile(path, m.quoted, error);
        if (canonical.empty()) return nullptr;

        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (size_t i = 0; i < r.canonical.size(); ++i)
            if (r.canonical[i] == canonical) return r.modules[i].get();

        auto module = std::make_unique<HostChannelModule>();
        if (!OpenModuleLibrary(canonical, m, error) || !StartModule(m, &module->type, error))
            return nullptr;
        module->path = path;
        module->handle = m.handle;
        module->GetType = m.getType;
        module->InitDLL = m.initDll;
        r.modules.push_back(std::move(module));
        r.canonical.push_back(canonical);
        if (error) error->clear();
        return r.modules.back().get();
    } catch (...) {
        SetError(error, "cannot load module: out of memory");
        return nullptr;
    }
}

int HostGetModuleCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<int>(r.modules.size());
}

// Indexes follow load order. The pointer may be used after the lock is released, because records
// are neither removed nor moved.
const HostChannelModule* HostGetModule(int index) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (index < 0 || static_cast<size_t>(index) >= r.modules.size()) return nullptr;
    return r.modules[static_cast<size_t>(index)].get();
}

// When several modules report the same type, the one loaded first answers.
const HostChannelModule* HostFindModule(REFGUID type) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& m : r.modules)
        if (m->type.guidType == type) return m.get();
    return nullptr;
}

Zel_Channel* HostCreateChannel(REFGUID type, std::string* error) {
    try {
        if (type == GUID_ZelChannelType) return new Zel_Channel;
        if (type == GUID_ZelFloatValueChannelType) return new Zel_FloatValueChannel;
        const HostChannelModule* module = HostFindModule(type);
        if (!module) {
            SetError(error, "no loaded module provides channel type " + HostGuidToString(type));
            return nullptr;
        }
        Zel_Channel* channel = module->InitDLL();
        if (!channel)
            SetError(error, "the module '" + module->path +
                                "' could not create a channel (InitDLL returned null)");
        return channel;
    } catch (...) {
        SetError(error, "cannot create a channel: out of memory");
        return nullptr;
    }
}

std::string HostGuidToString(REFGUID g) {
    // The text is 38 characters: 32 digits, 4 dashes and 2 braces. With the terminator that makes
    // 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Accepts the text with or without braces and digits in either case. The result is written after
// the whole text has been parsed, so a failure leaves *guid untouched.
bool HostGuidFromString(const char* text, GUID* guid) {
    if (!text || !guid) return false;
    std::string s = text;
    // Braces are removed as a pair; with just one of them the length is 37 and the next test
    // rejects it.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return false;
    // Positions of the dashes once the braces are gone.
    static const int kDash[] = {8, 13, 18, 23};
    unsigned char bytes[16];
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        bool dash = false;
        for (int d : kDash)
            if (static_cast<int>(i) == d) dash = true;
        if (dash) {
            if (s[i] != '-') return false;
            ++i;
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Each run between dashes has an even length (8, 4, 4, 4, 12), so i + 1 stays inside the
        // run and the last pair is read at 34 and 35. "7F" gives 7 * 16 + 15 = 127.
        int hi = hex(s[i]), lo = hex(s[i + 1]);
        if (hi < 0 || lo < 0 || n >= 16) return false;
        bytes[n++] = static_cast<unsigned char>(hi * 16 + lo);
        i += 2;
    }
    if (n != 16) return false;
    // The text puts the high byte first, so the three numbers are built by shifting: 0C 00 D5 68
    // becomes 0x0C00D568 whatever the machine's byte order. Data4 is a plain byte array and is
    // copied as it stands.
    guid->Data1 = (static_cast<DWORD>(bytes[0]) << 24) | (static_cast<DWORD>(bytes[1]) << 16) |
                  (static_cast<DWORD>(bytes[2]) << 8) | bytes[3];
    guid->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    guid->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return true;
}
