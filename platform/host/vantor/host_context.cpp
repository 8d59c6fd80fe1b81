#include <Vantor.h>
#include <standin/host_standin.h>

#include "path_util.h"

#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

std::atomic<Zel_HostContext*> g_current{nullptr};

// Created on first use and never destroyed: channels made under it may outlive
// every static object of the process.
Zel_HostContext* DefaultContext() {
    static Zel_HostContext* context = new Zel_HostContext;
    return context;
}

std::string DefaultBasePath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return vantor::StripTrailingSeparators(xdg) + "/vantor";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        struct passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (home && home[0] == '/')
        return vantor::StripTrailingSeparators(home) + "/.local/share/vantor";
    return "/tmp/vantor-" + std::to_string(static_cast<unsigned long>(::getuid()));
}

}  // namespace

Zel_HostContext::Zel_HostContext()
    : DebugMessage("DebugMessage"), DebugMessage2("DebugMessage2"), pDevice_(nullptr) {
    szBasePath_[0] = '\0';
    szResolved_[0] = '\0';
}

Zel_HostContext::~Zel_HostContext() {
    // A context that goes while current would leave new channels with a
    // dangling pointer: fall back to the default one.
    Zel_HostContext* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

Zel_HostContext* Zel_HostContext::GetCurrent() {
    Zel_HostContext* c = g_current.load();
    return c ? c : DefaultContext();
}

Zel_HostContext* Zel_HostContext::SetCurrent(Zel_HostContext* context) {
    Zel_HostContext* previous = g_current.exchange(context);
    return previous ? previous : DefaultContext();
}

const char* Zel_HostContext::GetBasePath() {
    std::string path = szBasePath_[0] ? std::string(szBasePath_) : DefaultBasePath();
    vantor::CreateDirectories(path);   // a failure shows later, when files are written
    vantor::CopyText(szResolved_, sizeof szResolved_, path.c_str());
    return szResolved_;
}

void Zel_HostContext::SetBasePath(const char* path) {
    std::string p = vantor::StripTrailingSeparators(vantor::ToSlashes(path));
    vantor::CopyText(szBasePath_, sizeof szBasePath_, p.c_str());
}

void HostSetDirect3dDevice(IDirect3DDevice9* device) {
    Zel_HostContext::GetCurrent()->SetDirect3dDevice(device);
}
IDirect3DDevice9* HostGetDirect3dDevice() {
    return Zel_HostContext::GetCurrent()->GetDirect3dDevice();
}
void HostSetBasePath(const char* path) { Zel_HostContext::GetCurrent()->SetBasePath(path); }
const char* HostGetBasePath() { return Zel_HostContext::GetCurrent()->GetBasePath(); }
