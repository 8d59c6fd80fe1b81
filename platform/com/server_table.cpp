// The built-in class table: CLSID -> in-process server library. Add a class
// here when a platform library starts serving it; the library exports
// DllGetClassObject and is loaded on first use.

#include "server_table.h"

#include "test_server_classes.h"

namespace wincom {
namespace {

struct ServerEntry {
    GUID clsid;
    const char* file;
};

const ServerEntry kServers[] = {
    // CLSID_FilterGraph, the filter graph manager.
    {{0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}},
     "libquartz.so"},
    // CLSID_CaptureGraphBuilder2, the capture graph builder.
    {{0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}},
     "libquartz.so"},
    // CLSID_SystemDeviceEnum, the system device enumerator.
    {{0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}},
     "libquartz.so"},

    // The runtime's own tests (see test_server_classes.h).
    {CLSID_WinComTestServed, WINCOM_TEST_SERVER_FILE},
    {CLSID_WinComTestUnserved, WINCOM_TEST_SERVER_FILE},
    {CLSID_WinComTestAbsent, WINCOM_TEST_ABSENT_FILE},
};

}  // namespace

const char* FindServerFile(REFCLSID clsid) {
    for (const ServerEntry& e : kServers)
        if (IsEqualGUID(e.clsid, clsid)) return e.file;
    return nullptr;
}

}  // namespace wincom
