// A system device enumerator for tests: a video-input category with the
// devices a test describes, registered over CLSID_SystemDeviceEnum for the
// life of a FakeCaptureDevices object. It shows what the real enumerator
// cannot be made to show on demand: a device whose friendly name cannot be
// read, a name longer than the player's buffer, binding that fails, an empty
// category. Each fake object counts toward the stand-in live-object count.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <standin/com_standin.h>

#include <atomic>
#include <string>
#include <vector>

namespace fake_capture {

// Answers the COM path that lists and binds capture devices from a plain vector of Device. A
// request for CLSID_SystemDeviceEnum reaches FakeDevEnumFactory, which makes a FakeCreateDevEnum;
// that makes a FakeEnumMoniker, which makes one FakeMoniker per list entry, and the moniker gives
// a FakePropertyBag for the name or a FakeDeviceFilter for the device. The list and the Record
// belong to FakeCaptureDevices and are passed down as raw pointers, so that object has to outlive
// the COM objects used through it.
struct Device {
    std::u16string friendlyName;
    bool nameReadable = true;  // false: IPropertyBag::Read fails
    bool bindable = true;      // false: BindToObject fails
};

// Bound device filters record which device they stand for.
struct Record {
    // Stays -1 until a bind succeeds. A refused bind changes neither field, so a count of 0 means
    // that no filter was made.
    int lastBoundIndex = -1;
    int bindCount = 0;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Interfaces have no virtual destructor (COM objects go through Release);
// the object itself has one.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() { StandInObjectCreated(); }
    // Virtual because Release deletes through this base: the derived destructor has to run to free
    // the strings and vectors it holds.
    virtual ~ComObject() { StandInObjectDestroyed(); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Keeps the new count in a local, since refs_ is gone once the object is deleted. A new
        // object that passed one QueryInterface stands at 2; the first Release returns 1, the
        // second returns 0 and deletes it.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

private:
    // Starts at 1, the creator's own reference. A method that hands a new object straight to its
    // caller therefore needs no AddRef, and one that goes through QueryInterface has to release
    // its own afterwards.
    std::atomic<ULONG> refs_{1};
};

class FakeDeviceFilter : public ComObject<IBaseFilter> {
public:
    explicit FakeDeviceFilter(int index) : index_(index) {}
    int index() const { return index_; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter ||
            riid == IID_IPersist) {
            *ppv = static_cast<IBaseFilter*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

private:
    int index_;
};

class FakePropertyBag : public ComObject<IPropertyBag> {
public:
    explicit FakePropertyBag(const Device& d) : device_(d) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
            *ppv = static_cast<IPropertyBag*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
        // Knows one property, matched by exact case. On either failure var is left as it came.
        // name must not be null, since a string is built from it whenever the name is readable.
        if (!device_.nameReadable || std::u16string(name) != OLESTR("FriendlyName")) return E_FAIL;
        var->vt = VT_BSTR;
        // Copies the name without a length limit, so one longer than the caller's buffer arrives
        // uncut. The caller owns the BSTR and has to free it.
        var->bstrVal = SysAllocString(device_.friendlyName.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    // A copy, so the bag stays usable after its moniker is released or the test changes the list.
    Device device_;
};

class FakeMoniker : public ComObject<IMoniker> {
public:
    FakeMoniker(const Device& d, int index, Record* record)
        : device_(d), index_(index), record_(record) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMoniker) {
            *ppv = static_cast<IMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        // Checked before the Record is touched: only a bind that yields a filter counts.
        // IBaseFilter is the sole interface accepted here, so a request for IUnknown fails too.
        if (!device_.bindable || riid != IID_IBaseFilter) return E_FAIL;
        record_->lastBoundIndex = index_;
        ++record_->bindCount;
        *ppv = static_cast<IBaseFilter*>(new FakeDeviceFilter(index_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx*, IMoniker*, REFIID riid,
                                            void** ppv) override {
        *ppv = nullptr;
        // Does not look at bindable: a device whose filter cannot be had still shows its name, so
        // it can be listed and then fail when chosen.
        if (riid != IID_IPropertyBag) return E_NOINTERFACE;
        *ppv = static_cast<IPropertyBag*>(new FakePropertyBag(device_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker*, BOOL, IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Hash(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx*, IMoniker*, IMoniker*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Inverse(IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*,
                                               IMoniker**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

private:
    Device device_;
    int index_;
    Record* record_;
};

class FakeEnumMoniker : public ComObject<IEnumMoniker> {
public:
    FakeEnumMoniker(const std::vector<Device>& devices, Record* record)
        : devices_(devices), record_(record) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) {
            *ppv = static_cast<IEnumMoniker*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // S_OK only when the full celt was delivered. With three devices and celt 2, the first call
    // gives 2 and S_OK, the second 1 and S_FALSE, the third 0 and S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override {
        ULONG n = 0;
        while (n < celt && next_ < devices_.size()) {
            rgelt[n] = new FakeMoniker(devices_[next_], static_cast<int>(next_), record_);
            ++n;
            ++next_;
        }
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
        // May go beyond the end; Next then finds nothing until Reset. With three devices and from
        // the start, Skip(3) returns S_OK, while Skip(5) returns S_FALSE and leaves next_ at 5.
        next_ += celt;
        return next_ <= devices_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker**) override { return E_NOTIMPL; }

private:
    // A copy taken at creation: changes made through devices() do not disturb an enumeration under
    // way, but show in the next enumerator created.
    std::vector<Device> devices_;
    size_t next_ = 0;
    Record* record_;
};

class FakeCreateDevEnum : public ComObject<ICreateDevEnum> {
public:
    FakeCreateDevEnum(const std::vector<Device>* devices, Record* record)
        : devices_(devices), record_(record) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) {
            *ppv = static_cast<ICreateDevEnum*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum,
                                                    DWORD) override {
        *ppEnum = nullptr;
        // S_FALSE with a null enumerator is the platform's answer for an empty category. It passes
        // SUCCEEDED, so a caller has to compare with S_OK or test the pointer before using it.
        if (category != CLSID_VideoInputDeviceCategory || devices_->empty()) return S_FALSE;
        *ppEnum = new FakeEnumMoniker(*devices_, record_);
        return S_OK;
    }

private:
    const std::vector<Device>* devices_;
    Record* record_;
};

class FakeDevEnumFactory : public ComObject<IClassFactory> {
public:
    FakeDevEnumFactory(const std::vector<Device>* devices, Record* record)
        : devices_(devices), record_(record) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* e = new FakeCreateDevEnum(devices_, record_);
        const HRESULT hr = e->QueryInterface(riid, ppv);
        // Drops the creator's reference. After a successful QueryInterface the count goes from 2
        // to 1, the caller's; after a failed one it goes from 1 to 0 and the object is deleted,
        // with *ppv already null.
        e->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const std::vector<Device>* devices_;
    Record* record_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Puts the fake enumerator in place of the system's for its lifetime. The
// device list may be changed between enumerations (devices()).
class FakeCaptureDevices {
public:
    explicit FakeCaptureDevices(std::vector<Device> devices) : devices_(std::move(devices)) {
        // The member initializers have already run, so both addresses point at finished objects;
        // they stay good because the class cannot be copied or moved.
        auto* factory = new FakeDevEnumFactory(&devices_, &record_);
        // REGCLS_MULTIPLEUSE lets one registration serve any number of creations. A failure is
        // kept in ok_ for the test to read through registered().
        ok_ = SUCCEEDED(CoRegisterClassObject(CLSID_SystemDeviceEnum, factory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &cookie_));
        factory->Release();  // the registration holds its own reference
    }
    ~FakeCaptureDevices() {
        // Runs before the members are destroyed, so the factory is withdrawn by the time the list
        // and the Record go. Without a successful registration there is no cookie to revoke.
        if (ok_) CoRevokeClassObject(cookie_);
    }
    // A copy would revoke the same cookie a second time, while the factory would still point at
    // the first object's members.
    FakeCaptureDevices(const FakeCaptureDevices&) = delete;
    FakeCaptureDevices& operator=(const FakeCaptureDevices&) = delete;

    bool registered() const { return ok_; }
    std::vector<Device>& devices() { return devices_; }
    // Counts on over all enumerations; nothing here sets it back to zero.
    const Record& record() const { return record_; }

private:
    std::vector<Device> devices_;
    Record record_;
    DWORD cookie_ = 0;
    bool ok_ = false;
};

}  // namespace fake_capture
