// libwincom_test_server.so: an in-process server for the runtime's tests. The
// built-in table maps CLSID_WinComTestServed and CLSID_WinComTestUnserved to
// it; it serves only the first.

// This library's identifiers are defined here.
#include <initguid.h>

#include "test_objects.h"
#include "test_server_classes.h"

namespace {

TestFactory g_factory(kTestServerTag);

// A server's constructors may use the runtime while it is loading them. This
// one takes the registry's lock; a runtime that held it across dlopen would
// hang here (and the test that loads the server would time out).
struct CallBackWhileLoading {
    CallBackWhileLoading() {
        // {6B0F3A10-2C4E-4F7B-9D11-7A3E5C2000FF}: not registered anywhere.
        const GUID unknown = {
            0x6B0F3A10, 0x2C4E, 0x4F7B, {0x9D, 0x11, 0x7A, 0x3E, 0x5C, 0x20, 0x00, 0xFF}};
        void* p = nullptr;
        CoGetClassObject(unknown, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p);
    }
} g_callBack;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid,
                                                                            REFIID riid,
                                                                            LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(rclsid, CLSID_WinComTestServed)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}
