// CBaseObject and CUnknown: live-object counting and the reference count.
#include <combase.h>

#include <atomic>

namespace {
// Objects of the base classes alive in this binary.
std::atomic<LONG> g_cActiveObjects{0};
}  // namespace

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) {
    g_cActiveObjects.fetch_add(1, std::memory_order_relaxed);
}

CBaseObject::~CBaseObject() { g_cActiveObjects.fetch_sub(1, std::memory_order_relaxed); }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects.load(std::memory_order_relaxed); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_ownUnknown(this), m_pUnk(pUnk != nullptr ? pUnk : &m_ownUnknown) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) return GetInterface(&m_ownUnknown, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    LONG ref = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (ref == 0) {
        // Keep the count above 0 while the destructor runs, so that an
        // AddRef/Release pair inside it does not delete the object again.
        m_cRef.store(1, std::memory_order_relaxed);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(ref);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
