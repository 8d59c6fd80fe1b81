// Small COM objects for the runtime's tests: an object with two interfaces
// (so that it has two IUnknown sub-objects and its identity is a real
// question) and a class factory that makes them. Both follow the COM rules and
// count their references atomically; the object counts toward the live-object
// count.
#pragma once

#include <windows.h>
#include <standin/com_standin.h>

#include <atomic>

// {0E6C2B70-51D4-4C55-8A1B-3F2E6D7C0001}
DEFINE_GUID(IID_ITestA, 0x0E6C2B70, 0x51D4, 0x4C55, 0x8A, 0x1B, 0x3F, 0x2E, 0x6D, 0x7C, 0x00, 0x01);
// {0E6C2B70-51D4-4C55-8A1B-3F2E6D7C0002}
DEFINE_GUID(IID_ITestB, 0x0E6C2B70, 0x51D4, 0x4C55, 0x8A, 0x1B, 0x3F, 0x2E, 0x6D, 0x7C, 0x00, 0x02);
// {0E6C2B70-51D4-4C55-8A1B-3F2E6D7C0003}: implemented by nothing.
DEFINE_GUID(IID_ITestNobody, 0x0E6C2B70, 0x51D4, 0x4C55, 0x8A, 0x1B, 0x3F, 0x2E, 0x6D, 0x7C, 0x00,
            0x03);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ITestA : public IUnknown {
    // The tag of the factory that made the object.
    virtual int STDMETHODCALLTYPE Tag() = 0;
};
struct ITestB : public IUnknown {
    virtual int STDMETHODCALLTYPE Twice(int x) = 0;
};

class TestObject final : public ITestA, public ITestB {
public:
    explicit TestObject(int tag) : tag_(tag) { StandInObjectCreated(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITestA) {
            *ppv = static_cast<ITestA*>(this);
        } else if (riid == IID_ITestB) {
            *ppv = static_cast<ITestB*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    int STDMETHODCALLTYPE Tag() override { return tag_; }
    int STDMETHODCALLTYPE Twice(int x) override { return 2 * x; }

    ULONG refs() const { return refs_; }

private:
    ~TestObject() { StandInObjectDestroyed(); }

    std::atomic<ULONG> refs_{1};
    int tag_;
};

// A factory whose owner keeps it alive (on the stack or static): its count
// starts at 1 for the owner and the test checks that it is back at 1.
class TestFactory final : public IClassFactory {
public:
    explicit TestFactory(int tag) : tag_(tag) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        TestObject* obj = new TestObject(tag_);
        const HRESULT hr = obj->QueryInterface(riid, ppv);
        obj->Release();
        ++created_;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    ULONG refs() const { return refs_; }
    int created() const { return created_; }
    int tag() const { return tag_; }

private:
    std::atomic<ULONG> refs_{1};
    std::atomic<int> created_{0};
    int tag_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The tag of the objects that libwincom_test_server.so makes.
constexpr int kTestServerTag = 100;
