// The COM runtime: per-thread apartments, the class registry, object creation,
// task memory, GUID formatting and the live-object count of the stand-ins.
//
// Class lookup, in this order:
//  1. class objects registered with CoRegisterClassObject, the latest
//     registration of a class first (so revoking it restores the one before);
//  2. the built-in table (server_table.cpp): the server library beside
//     libwincom.so is loaded on first use and asked through its exported
//     DllGetClassObject.
//
// Threads: the registry is shared by all threads and guarded by one mutex. No
// call leaves the runtime while the mutex is held -- not a class object's
// methods (a registration is kept alive by a shared holder, whose last owner
// releases the object after unlocking), not dlopen (a server's constructors
// may call back into the runtime).

#include <windows.h>
#include <standin/com_standin.h>

#include "server_table.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// --- Live-object count and apartments --------------------------------------

std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_initialisedThreads{0};

struct Apartment {
    int count = 0;  // successful CoInitialize(Ex) calls not yet undone
    DWORD model = 0;
    // A thread that ends with COM still initialised no longer counts.
    ~Apartment() {
        if (count > 0) g_initialisedThreads.fetch_sub(1);
    }
};
thread_local Apartment t_apartment;

bool IsInitialised() { return t_apartment.count > 0; }

// --- Class registry ---------------------------------------------------------

// One reference to a registered class object; released by whoever drops the
// last holder, which is never done under the registry mutex.
struct ClassObject {
    explicit ClassObject(IUnknown* u) : unk(u) { unk->AddRef(); }
    ~ClassObject() { unk->Release(); }
    ClassObject(const ClassObject&) = delete;
    ClassObject& operator=(const ClassObject&) = delete;
    IUnknown* unk;
};

struct Registration {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    std::shared_ptr<ClassObject> object;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;  // oldest first
    DWORD nextCookie = 1;
    // Loaded server libraries by file name. Servers stay loaded until the
    // process ends: objects they made may outlive every reference the
    // runtime knows of.
    std::map<std::string, LPFNGETCLASSOBJECT> servers;
};

// Never destroyed: class objects may still be released while the process
// exits, after static destructors have run.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The directory that holds libwincom.so and the server libraries. Resolved
// once, when the library is loaded, so that a later change of the current
// directory cannot turn a relative load path into a wrong one.
int g_anchor;
std::string ResolveServerDirectory() {
    Dl_info info{};
    if (dladdr(&g_anchor, &info) == 0 || info.dli_fname == nullptr) return ".";
    std::string path = info.dli_fname;
    if (char* real = realpath(info.dli_fname, nullptr)) {
        path = real;
        std::free(real);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
const std::string& ServerDirectory() {
    static const std::string* dir = new std::string(ResolveServerDirectory());
    return *dir;
}
[[maybe_unused]] const bool g_serverDirectoryResolved = (ServerDirectory(), true);

// Loads (once) the server library `file` and returns its DllGetClassObject,
// or nullptr when the library is missing or is not a server.
LPFNGETCLASSOBJECT LoadServer(const char* file) {
    Registry& reg = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto it = reg.servers.find(file);
        if (it != reg.servers.end()) return it->second;
    }
    // Outside the mutex: the library's constructors may use the runtime. Two
    // threads may both get here; dlopen hands both the same library.
    const std::string path = ServerDirectory() + "/" + file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // A server that is not built is an unregistered class; one that is
        // there and does not load deserves a word.
        if (access(path.c_str(), F_OK) == 0)
            std::fprintf(stderr, "wincom: cannot load %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        std::fprintf(stderr, "wincom: %s does not export DllGetClassObject\n", path.c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.servers.emplace(file, getClassObject).first->second;
}

std::shared_ptr<ClassObject> FindRegistration(REFCLSID clsid, DWORD context) {
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (auto it = reg.registrations.rbegin(); it != reg.registrations.rend(); ++it)
        if (IsEqualGUID(it->clsid, clsid) && (it->context & context) != 0) return it->object;
    return nullptr;
}

// Counters added by the binaries that carry objects of their own (the base
// classes). Never destroyed: a binary may remove its counter while the
// process exits, after this library's statics would be gone.
struct ObjectCounters {
    std::mutex mutex;
    std::vector<PFN_STANDIN_OBJECT_COUNTER> counters;
};
ObjectCounters& TheObjectCounters() {
    static ObjectCounters* counters = new ObjectCounters;
    return *counters;
}

}  // namespace

extern "C" {

// --- Stand-in counters ------------------------------------------------------

void StandInObjectCreated(void) { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
void StandInObjectDestroyed(void) { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
LONG StandInLiveObjectCount(void) {
    LONG count = g_liveObjects.load();
    ObjectCounters& c = TheObjectCounters();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (PFN_STANDIN_OBJECT_COUNTER counter : c.counters) count += counter();
    return count;
}

void StandInAddObjectCounter(PFN_STANDIN_OBJECT_COUNTER counter) {
    if (counter == nullptr) return;
    ObjectCounters& c = TheObjectCounters();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (PFN_STANDIN_OBJECT_COUNTER known : c.counters)
        if (known == counter) return;
    c.counters.push_back(counter);
}

void StandInRemoveObjectCounter(PFN_STANDIN_OBJECT_COUNTER counter) {
    ObjectCounters& c = TheObjectCounters();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (auto it = c.counters.begin(); it != c.counters.end(); ++it)
        if (*it == counter) {
            c.counters.erase(it);
            return;
        }
}
LONG StandInInitialisedThreadCount(void) { return g_initialisedThreads.load(); }
BOOL StandInIsComInitialised(void) { return IsInitialised() ? TRUE : FALSE; }

// --- Apartments -------------------------------------------------------------

HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != nullptr) return E_INVALIDARG;
    const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    Apartment& apt = t_apartment;
    if (apt.count > 0) {
        if (apt.model != model) return RPC_E_CHANGED_MODE;
        ++apt.count;
        return S_FALSE;
    }
    apt.count = 1;
    apt.model = model;
    g_initialisedThreads.fetch_add(1);
    return S_OK;
}

HRESULT STDAPICALLTYPE CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void STDAPICALLTYPE CoUninitialize(void) {
    Apartment& apt = t_apartment;
    if (apt.count == 0) return;  // unbalanced: nothing to undo
    if (--apt.count == 0) {
        apt.model = 0;
        g_initialisedThreads.fetch_sub(1);
    }
}

// --- Classes and objects ----------------------------------------------------

HRESULT STDAPICALLTYPE CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                             DWORD flags, LPDWORD lpdwRegister) {
    if (lpdwRegister != nullptr) *lpdwRegister = 0;
    if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
    if (!IsInitialised()) return CO_E_NOTINITIALIZED;
    auto object = std::make_shared<ClassObject>(pUnk);  // AddRef, outside the mutex
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    DWORD cookie = reg.nextCookie++;
    if (cookie == 0) cookie = reg.nextCookie++;
    reg.registrations.push_back({cookie, rclsid, dwClsContext, std::move(object)});
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT STDAPICALLTYPE CoRevokeClassObject(DWORD dwRegister) {
    std::shared_ptr<ClassObject> released;  // released after unlocking
    Registry& reg = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        for (auto it = reg.registrations.begin(); it != reg.registrations.end(); ++it) {
            if (it->cookie == dwRegister) {
                released = std::move(it->object);
                reg.registrations.erase(it);
                break;
            }
        }
    }
    return released ? S_OK : CO_E_OBJNOTREG;
}

HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                        REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (!IsInitialised()) return CO_E_NOTINITIALIZED;

    if (std::shared_ptr<ClassObject> registered = FindRegistration(rclsid, dwClsContext))
        return registered->unk->QueryInterface(riid, ppv);

    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    const char* file = wincom::FindServerFile(rclsid);
    if (file == nullptr) return REGDB_E_CLASSNOTREG;
    LPFNGETCLASSOBJECT getClassObject = LoadServer(file);
    if (getClassObject == nullptr) return REGDB_E_CLASSNOTREG;
    HRESULT hr = getClassObject(rclsid, riid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        // The table names a server that does not serve the class.
        if (hr == CLASS_E_CLASSNOTAVAILABLE) hr = REGDB_E_CLASSNOTREG;
    }
    return hr;
}

HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                        REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsInitialised()) return CO_E_NOTINITIALIZED;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (factory == nullptr) return E_UNEXPECTED;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

// --- Task memory ------------------------------------------------------------

LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb != 0 ? cb : 1); }

LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

void STDAPICALLTYPE CoTaskMemFree(LPVOID pv) { std::free(pv); }

// --- GUID text --------------------------------------------------------------

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and returns the number of
// characters written, terminator included (39), or 0 when cchMax is too small.
int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    constexpr int kChars = 39;
    if (lpsz == nullptr || cchMax < kChars) return 0;
    char text[kChars + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(rguid.Data1), rguid.Data2, rguid.Data3, rguid.Data4[0],
                  rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4], rguid.Data4[5],
                  rguid.Data4[6], rguid.Data4[7]);
    for (int i = 0; i < kChars; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
    return kChars;
}

}  // extern "C"
