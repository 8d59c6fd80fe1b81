#include <Vantor.h>
#include <standin/host_standin.h>

#include "host_os.h"
#include "path_util.h"

#include <atomic>
#include <string>

namespace {

std::atomic<Zel_HostContext*> g_current{nullptr};

// Created on first use and never destroyed: channels made under it may outlive
// every static object of the process.
Zel_HostContext* DefaultContext() {
    static Zel_HostContext* context = new Zel_HostContext;
    return context;
}

// "vantor" in the user's application data folder.
std::string DefaultBasePath() {
    std::string base = vantor::StripTrailingSeparators(vantor::os::UserDataDirectory());
    if (base.empty()) base = vantor::StripTrailingSeparators(vantor::os::CurrentDirectory());
    return base + "/vantor";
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
    vantor::CreateDirectories(path);  // a failure shows later, when files are written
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
