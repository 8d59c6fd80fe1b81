/*
 * Turns the video sources GStreamer sees into COM monikers, and those into property bags or
 * capture filters. A request for the video category lists and sorts the devices, copies what a
 * moniker needs out of each DeviceInfo, and hands the monikers to an enumerator that walks them by
 * position without asking GStreamer again. Binding a moniker builds a new object and answers
 * through that object's QueryInterface. A new object starts with one reference, held by its
 * creator, which either passes it on or releases it after the query.
 */
#include "DeviceEnumerator.h"

#include <gst/gst.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "ComObject.h"
#include "GstRef.h"
#include "MediaPipeline.h"
#include "SourceFilter.h"
#include "VirtualCamera.h"

namespace quartz {
namespace {

// What one moniker stands for.
struct DeviceInfo {
    GstRef<GstDevice> device;
    std::u16string name;  // empty: no readable name
    std::u16string path;  // empty: none
    bool isVirtual = false;
    int number = 0;       // a virtual camera's
    std::string sortKey;  // a real device's
};

// Null, empty and malformed UTF-8 all give an empty string, so callers have a single "no text"
// case to handle.
std::u16string Utf8ToWide(const char* text) {
    if (!text || !*text) return {};
    glong written = 0;
    gunichar2* wide = g_utf8_to_utf16(text, -1, nullptr, &written, nullptr);
    if (!wide) return {};
    // The length comes back in 16-bit units, not characters: one outside the basic plane counts as
    // two.
    std::u16string out(reinterpret_cast<const char16_t*>(wide), static_cast<size_t>(written));
    g_free(wide);
    return out;
}

// The device path that the device's properties name, or null.
const char* DevicePathOf(const GstStructure* properties) {
    if (!properties) return nullptr;
    // The first field that is set wins. The text belongs to the structure, so the caller must copy
    // it before letting the properties go.
    for (const char* field : {"api.v4l2.path", "device.path", "object.path"})
        if (const char* path = gst_structure_get_string(properties, field)) return path;
    return nullptr;
}

// Every video source the device monitor sees now, in the enumerator's order.
std::vector<DeviceInfo> ListVideoSources() {
    std::vector<DeviceInfo> list;
    // A failed start of GStreamer looks to the caller like a machine without cameras.
    if (!MediaPipeline::EnsureGstInitialised()) return list;
    GstRef<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // The monitor is not started, so this call itself probes for the devices. With none found the
    // list is null, which the loop and g_list_free both accept.
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item; item = item->next) {
        DeviceInfo info;
        // The list's reference passes to the info.
        info.device.reset(static_cast<GstDevice*>(item->data));
        GstDevice* device = info.device.get();
        GstRef<gchar> name(gst_device_get_display_name(device));
        info.name = Utf8ToWide(name.get());
        info.isVirtual = IsVirtualCamera(device, &info.number);
        GstRef<GstStructure> properties(gst_device_get_properties(device));
        const char* path = DevicePathOf(properties.get());
        info.path = Utf8ToWide(path);
        // The path orders real devices; devices without one sort by name.
        info.sortKey = path ? path : "";
        // The zero byte ends the path inside the key, so a path sorts before any longer one that
        // begins with it: "/dev/video1" comes before "/dev/video10" whatever their names are.
        // Equal paths fall back to the name, and a device without a path has a key that starts
        // with the zero byte, which puts it ahead of those with one. The order is that of text,
        // not of numbers: "/dev/video10" precedes "/dev/video2".
        info.sortKey.push_back('\0');
        if (name) info.sortKey += name.get();
        list.push_back(std::move(info));
    }
    // The list itself; its references are the infos' now.
    g_list_free(devices);
    // Stable, so that devices with equal keys keep the order in which the monitor gave them.
    std::stable_sort(list.begin(), list.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
        // True just when a is real and b virtual. The next two lines therefore compare devices of
        // the same kind, by number or by key.
        if (a.isVirtual != b.isVirtual) return !a.isVirtual;
        if (a.isVirtual) return a.number < b.number;
        return a.sortKey < b.sortKey;
    });
    return list;
}

class DevicePropertyBag final : public IPropertyBag, public RefCounted {
public:
    // The strings are the bag's own, so it may outlive the moniker that made it.
    DevicePropertyBag(std::u16string name, std::u16string path)
        : name_(std::move(name)), path_(std::move(path)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
            *ppv = static_cast<IPropertyBag*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
        if (!pszPropName || !pVar) return E_POINTER;
        // The match is exact, case included: "friendlyname" is refused with E_INVALIDARG.
        const std::u16string_view property(pszPropName);
        const std::u16string* value = nullptr;
        if (property == u"FriendlyName")
            value = &name_;
        else if (property == u"DevicePath")
            value = &path_;
        else
            return E_INVALIDARG;
        // Text only: the caller asks for VT_BSTR or leaves the type open.
        if (pVar->vt != VT_BSTR && pVar->vt != VT_EMPTY) return E_INVALIDARG;
        // A known property without a value fails differently from an unknown one, so a caller can
        // tell a device without a path from a misspelt name.
        if (value->empty()) return E_FAIL;
        BSTR text = SysAllocString(value->c_str());
        // pVar is written after the allocation has succeeded, so a failed read leaves the caller's
        // variant as it was. The string handed over is the caller's to free.
        if (!text) return E_OUTOFMEMORY;
        pVar->vt = VT_BSTR;
        pVar->bstrVal = text;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; }

private:
    // Private, so outside code cannot delete the object directly or put it on the stack; its life
    // ends through the reference count.
    ~DevicePropertyBag() override = default;
    const std::u16string name_;
    const std::u16string path_;
};

class DeviceMoniker final : public IMoniker, public RefCounted {
public:
    // Takes its own device reference and copies of the strings, because the DeviceInfo list is
    // gone once CreateClassEnumerator returns.
    explicit DeviceMoniker(const DeviceInfo& info)
        : device_(NewRef(info.device.get())), name_(info.name), path_(info.path) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // IMoniker derives from IPersistStream, and that from IPersist, so one pointer serves all
        // four interfaces.
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStream ||
            riid == IID_IMoniker) {
            *ppv = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID riidResult,
                                           void** ppvResult) override {
        if (!ppvResult) return E_POINTER;
        *ppvResult = nullptr;
        auto* filter = new (std::nothrow) SourceFilter(device_.get(), name_);
        if (!filter) return E_OUTOFMEMORY;
        const HRESULT hr = filter->QueryInterface(riidResult, ppvResult);
        // Gives up the creator's reference. After a successful query the caller's remains; after a
        // refused one this was the last, and the unused filter is destroyed.
        filter->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID riid,
                                            void** ppvObj) override {
        if (!ppvObj) return E_POINTER;
        *ppvObj = nullptr;
        auto* bag = new (std::nothrow) DevicePropertyBag(name_, path_);
        if (!bag) return E_OUTOFMEMORY;
        const HRESULT hr = bag->QueryInterface(riid, ppvObj);
        // Same pattern as in BindToObject: the bag stays alive just if the query gave the caller a
        // reference.
        bag->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override {
        // Filled in even though the call fails, so that a caller that ignores the result reads a
        // defined value.
        if (pClassID) *pClassID = GUID_NULL;
        return E_NOTIMPL;
    }
    // S_FALSE means unchanged, which holds as the moniker's fields are const.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
        // Here and in the methods below, an output pointer is cleared before the refusal, so that
        // a caller's clean-up does not release or free a stray value.
        if (reduced) *reduced = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, BOOL, IMoniker** composite) override {
        if (composite) *composite = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker** ppenum) override {
        if (ppenum) *ppenum = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Inverse(IMoniker** ppmk) override {
        if (ppmk) *ppmk = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker** prefix) override {
        if (prefix) *prefix = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker** path) override {
        if (path) *path = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (name) *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*,
                                               IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

private:
    ~DeviceMoniker() override = default;
    const GstRef<GstDevice> device_;
    const std::u16string name_;
    const std::u16string path_;
};

// Walks a fixed list of monikers; position_ runs from 0 to the list's size, and the size means the
// end.
class MonikerEnumerator final : public IEnumMoniker, public RefCounted {
public:
    // Taken by value: CreateClassEnumerator moves its list in, while Clone passes its own and so
    // copies it, with a reference more on each moniker.
    explicit MonikerEnumerator(std::vector<CComPtr<IMoniker>> monikers, size_t position = 0)
        : monikers_(std::move(monikers)), position_(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) {
            *ppv = static_cast<IEnumMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
        if (!rgelt) return E_POINTER;
        // As COM's enumerators: the count may be left out for one element only.
        if (!pceltFetched && celt != 1) return E_INVALIDARG;
        ULONG n = 0;
        // With 3 monikers, position 2 and celt 5, one is handed out, the position becomes 3, the
        // count is 1 and the answer S_FALSE.
        while (n < celt && position_ < monikers_.size()) {
            rgelt[n] = monikers_[position_++];
            // This reference is the caller's; the list keeps its own for a later Reset or Clone.
            rgelt[n]->AddRef();
            ++n;
        }
        if (pceltFetched) *pceltFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
        // Cannot wrap, since the position does not pass the size. From position 1 of 3, Skip(5)
        // finds 2 left, moves to 3 and answers S_FALSE.
        const size_t left = monikers_.size() - position_;
        position_ += std::min<size_t>(left, celt);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        // Goes back over the same snapshot; devices plugged in since need a new enumerator.
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** ppenum) override {
        // The clone starts at the current position, and from then on the two move independently.
        if (!ppenum) return E_POINTER;
        *ppenum = new (std::nothrow) MonikerEnumerator(monikers_, position_);
        return *ppenum ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~MonikerEnumerator() override = default;
    std::vector<CComPtr<IMoniker>> monikers_;
    size_t position_;
};

class SystemDeviceEnum final : public ICreateDevEnum, public RefCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) {
            *ppv = static_cast<ICreateDevEnum*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    QUARTZ_REFCOUNT_METHODS

    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass,
                                                    IEnumMoniker** ppEnumMoniker, DWORD) override {
        if (!ppEnumMoniker) return E_POINTER;
        *ppEnumMoniker = nullptr;
        // The only category served; every other one is empty.
        if (clsidDeviceClass != CLSID_VideoInputDeviceCategory) return S_FALSE;
        // Listed anew on each call, so cameras that came or went since the last one are accounted
        // for.
        std::vector<DeviceInfo> devices = ListVideoSources();
        std::vector<CComPtr<IMoniker>> monikers;
        HRESULT hr = S_OK;
        for (const DeviceInfo& info : devices) {
            // After a failed allocation the remaining devices are passed over, and the monikers
            // already made are released with the vector on return.
            if (SUCCEEDED(hr)) {
                auto* moniker = new (std::nothrow) DeviceMoniker(info);
                if (moniker) {
                    monikers.emplace_back();
                    // Attach takes over the new moniker's first reference. A plain assignment
                    // would add a second that nobody releases.
                    monikers.back().Attach(moniker);
                } else {
                    hr = E_OUTOFMEMORY;
                }
            }
        }
        if (FAILED(hr)) return hr;
        // S_FALSE counts as success for SUCCEEDED, so callers have to test for S_OK or a null
        // enumerator.
        if (monikers.empty()) return S_FALSE;
        *ppEnumMoniker = new (std::nothrow) MonikerEnumerator(std::move(monikers));
        return *ppEnumMoniker ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~SystemDeviceEnum() override = default;
};

}  // namespace

HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* devEnum = new (std::nothrow) SystemDeviceEnum();
    if (!devEnum) return E_OUTOFMEMORY;
    const HRESULT hr = devEnum->QueryInterface(riid, ppv);
    // Leaves the caller's reference alone, or destroys the object if riid was refused.
    devEnum->Release();
    return hr;
}

}  // namespace quartz
