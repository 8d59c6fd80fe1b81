// The COM plumbing of the DirectShow base classes: INonDelegatingUnknown for
// aggregation, CBaseObject (every object counts toward the platform's live
// object count) and CUnknown (reference count and interface lookup).
//
// A CUnknown starts with a reference count of 0; the first AddRef (usually
// through a query or a holder) makes it 1, and the last Release deletes it.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <wxutil.h>

#include <atomic>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The object's own IUnknown, independent of an aggregating outer object.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// COM objects are destroyed through Release, never through delete on an
// interface pointer, so deriving from interfaces without a virtual
// destructor is intended here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Counts itself among the base classes' objects alive in this binary from
// construction to destruction (ObjectsActive, what a server's DllCanUnloadNow
// asks).
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

    // Objects of the base classes alive in this binary.
    static LONG ObjectsActive();

protected:
    LPCTSTR m_pName;  // debugging name; not owned, may be null
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // pUnk: the aggregating outer object, or null for a standalone object.
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override;

    // Answers IID_IUnknown with the object's own (non-delegating) IUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The IUnknown to which the interfaces delegate: the outer object when
    // aggregated, else the object's own.
    LPUNKNOWN GetOwner() const { return m_pUnk; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The object's own IUnknown as a real IUnknown, forwarding to the
    // non-delegating methods.
    struct OwnUnknown : public IUnknown {
        CUnknown* m_pThis;
        explicit OwnUnknown(CUnknown* pThis) : m_pThis(pThis) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pThis->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pThis->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pThis->NonDelegatingRelease(); }
    };
    OwnUnknown m_ownUnknown;
    LPUNKNOWN const m_pUnk;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Stores pUnk in *ppv with a reference (used by NonDelegatingQueryInterface).
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// Implements IUnknown on a class derived from CUnknown by delegating to the
// owner (the outer object when aggregated).
#define DECLARE_IUNKNOWN                                                    \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {         \
        return GetOwner()->QueryInterface(riid, ppv);                       \
    }                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
