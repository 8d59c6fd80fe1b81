// COM start-up, object creation and class registration.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <cguid.h>

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_INPROC_SERVER16 = 0x8,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL \
    (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

typedef enum tagREGCLS {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
    REGCLS_SURROGATE = 8,
} REGCLS;

typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

extern "C" {
// Initialises COM on the calling thread as a single-threaded apartment.
// S_OK the first time on a thread, S_FALSE when already initialised (each
// successful call is to be matched by CoUninitialize), RPC_E_CHANGED_MODE when
// the thread was initialised with another concurrency model.
WIN_STANDIN_API HRESULT STDAPICALLTYPE CoInitialize(LPVOID pvReserved);
WIN_STANDIN_API HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
WIN_STANDIN_API void STDAPICALLTYPE CoUninitialize(void);
WIN_STANDIN_API HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter,
                                                        DWORD dwClsContext, REFIID riid,
                                                        LPVOID* ppv);
WIN_STANDIN_API HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext,
                                                        LPVOID pvReserved, REFIID riid,
                                                        LPVOID* ppv);
WIN_STANDIN_API HRESULT STDAPICALLTYPE CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk,
                                                             DWORD dwClsContext, DWORD flags,
                                                             LPDWORD lpdwRegister);
WIN_STANDIN_API HRESULT STDAPICALLTYPE CoRevokeClassObject(DWORD dwRegister);
WIN_STANDIN_API LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb);
WIN_STANDIN_API LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
WIN_STANDIN_API void STDAPICALLTYPE CoTaskMemFree(LPVOID pv);
WIN_STANDIN_API int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
}
