// IPropertyBag and IErrorLog: how a device moniker hands out its properties
// ("FriendlyName" and the like).
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <oleauto.h>
#include <oaidl.h>

DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IErrorLog : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};

struct IPropertyBag : public IUnknown {
    // Reads a property into *pVar. When pVar->vt is set on entry (VT_BSTR for
    // a name), the value comes back in that type; the caller frees it
    // (SysFreeString / VariantClear).
    virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR pszPropName, VARIANT* pVar,
                                           IErrorLog* pErrorLog) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
typedef IPropertyBag* LPPROPERTYBAG;

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
