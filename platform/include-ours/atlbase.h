// CComPtr, the reference holder for COM interfaces: it owns one reference to
// the interface it holds and releases it when reset, reassigned or destroyed.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <memory>

template <class T>
class CComPtr {
public:
    CComPtr() noexcept : p(nullptr) {}
    CComPtr(T* lp) noexcept : p(lp) {
        if (p) p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr() {
        if (p) p->Release();
    }

    T* operator=(T* lp) noexcept {
        if (lp != p) {
            if (lp) lp->AddRef();
            T* old = p;
            p = lp;
            if (old) old->Release();
        }
        return p;
    }
    T* operator=(const CComPtr& other) noexcept { return *this = other.p; }
    T* operator=(CComPtr&& other) noexcept {
        if (this != std::addressof(other)) {  // operator& is overloaded
            T* old = p;
            p = other.p;
            other.p = nullptr;
            if (old) old->Release();
        }
        return p;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // For out-parameters of creation and query calls: the holder must be empty,
    // so that the reference that the call stores is not overwritten unreleased.
    T** operator&() noexcept { return &p; }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* other) const noexcept { return p == other; }
    // Two holders compare their pointers (without it, C++20 finds the
    // comparison above both ways round and Clang calls it ambiguous).
    bool operator==(const CComPtr& other) const noexcept { return p == other.p; }
    bool operator!=(T* other) const noexcept { return p != other; }

    // Releases the interface and empties the holder.
    void Release() noexcept {
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    // Takes over a reference without adding one.
    void Attach(T* p2) noexcept {
        if (p) p->Release();
        p = p2;
    }
    // Gives up the reference without releasing it.
    T* Detach() noexcept {
        T* pt = p;
        p = nullptr;
        return pt;
    }
    HRESULT CopyTo(T** ppT) const noexcept {
        if (!ppT) return E_POINTER;
        *ppT = p;
        if (p) p->AddRef();
        return S_OK;
    }
    HRESULT CoCreateInstance(REFCLSID rclsid, REFIID riid, LPUNKNOWN pUnkOuter = nullptr,
                             DWORD dwClsContext = CLSCTX_ALL) noexcept {
        if (p) return E_UNEXPECTED;
        return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, riid,
                                  reinterpret_cast<void**>(&p));
    }

    T* p;
};
