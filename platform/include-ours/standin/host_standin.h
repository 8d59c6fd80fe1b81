// Stand-in only (no counterpart in a module's view of the host): what the host
// application and the tests need of the host framework beyond the classes of
// Vantor.h -- module loading, channel creation by type, the debug-message
// recorder and the host settings of the current host context.
//
// Threads: module loading and channel creation belong to the host's thread;
// the recorder may be read and written from any thread.
#pragma once

#include <Vantor.h>

#include <string>
#include <vector>

struct IDirect3DDevice9;

// --- Module loading -----------------------------------------------------------

// A channel module's entry points.
typedef ChannelType* (*PFN_ChannelModuleGetType)();
typedef Zel_Channel* (*PFN_ChannelModuleInitDLL)();

// One loaded channel module. Loaded modules stay loaded until the process
// ends (channels made from them may live that long).
struct HostChannelModule {
    std::string path;  // as given to HostLoadModule
    void* handle;      // the dynamic-loader handle, also the HMODULE given to DllMain
    PFN_ChannelModuleGetType GetType;
    PFN_ChannelModuleInitDLL InitDLL;
    ChannelType type;  // what GetType returned at load
};

// Loads a channel module by file path (the dynamic loader's own search is not
// used for a name without '/'; '\' counts as '/'): opens it with immediate
// binding and local symbols, calls its DllMain(handle, DLL_PROCESS_ATTACH,
// nullptr) when the module itself exports one (a FALSE result refuses the
// module), looks up GetType and InitDLL in the module itself (not in the
// libraries it depends on) and asks GetType for its record. Loading the same
// file again returns the module already loaded.
// Returns null on failure with `*error` (when given) set to a message naming
// the file: missing file, not a loadable library, no GetType / InitDLL,
// DllMain refused, GetType returned null. Never throws.
VANTOR_API const HostChannelModule* HostLoadModule(const char* path, std::string* error = nullptr);
VANTOR_API int HostGetModuleCount();
VANTOR_API const HostChannelModule* HostGetModule(int index);  // null outside
// The first loaded module whose record's own type is `type`, or null.
VANTOR_API const HostChannelModule* HostFindModule(REFGUID type);

// Creates a channel of type `type`: the built-in Zel_Channel and
// Zel_FloatValueChannel types first, then the loaded modules (InitDLL). The
// caller owns the channel (delete through the virtual destructor). Null when
// no one provides the type or InitDLL returned null, with `*error` set.
VANTOR_API Zel_Channel* HostCreateChannel(REFGUID type, std::string* error = nullptr);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" upper case, and back (with or
// without braces; false on anything else).
VANTOR_API std::string HostGuidToString(REFGUID guid);
VANTOR_API bool HostGuidFromString(const char* text, GUID* guid);

// --- Debug-message recorder ---------------------------------------------------

// One call of a ShowDebugMessage functor, in call order.
struct HostDebugRecord {
    std::string source;  // the functor's source: "DebugMessage", "DebugMessage2", ...
    std::string text;
    bool has_number;  // called with (text, number)
    int number;       // 0 when !has_number
};

// Every ShowDebugMessage call of the process, oldest first (a copy).
VANTOR_API std::vector<HostDebugRecord> HostDebugMessages();
VANTOR_API void HostClearDebugMessages();
// Whether the functors also write their line to stderr (default true).
VANTOR_API void HostSetDebugLogToStderr(bool enabled);

// --- Host settings (of the current host context) ------------------------------

// Shorthands for Zel_HostContext::GetCurrent()->Set... . Channels read the
// device at each GetDirect3dDevice call, so setting it affects existing
// channels of the current context. The device is borrowed (no reference kept):
// clear it (null) before releasing the device.
VANTOR_API void HostSetDirect3dDevice(IDirect3DDevice9* device);
VANTOR_API IDirect3DDevice9* HostGetDirect3dDevice();
VANTOR_API void HostSetBasePath(const char* path);  // null: back to the default
VANTOR_API const char* HostGetBasePath();
