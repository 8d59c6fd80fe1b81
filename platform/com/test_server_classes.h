// Classes that the built-in table maps to libraries of the COM runtime's own
// tests, so that the tests go through the same loading path as the real
// servers: a server that serves the class, a server that does not know it,
// and a server library that does not exist.
#pragma once

#include <windows.h>

// {6B0F3A10-2C4E-4F7B-9D11-7A3E5C200001}: served by libwincom_test_server.so.
DEFINE_GUID(CLSID_WinComTestServed, 0x6B0F3A10, 0x2C4E, 0x4F7B, 0x9D, 0x11, 0x7A, 0x3E, 0x5C, 0x20,
            0x00, 0x01);
// {6B0F3A10-2C4E-4F7B-9D11-7A3E5C200002}: mapped to libwincom_test_server.so,
// which does not serve it.
DEFINE_GUID(CLSID_WinComTestUnserved, 0x6B0F3A10, 0x2C4E, 0x4F7B, 0x9D, 0x11, 0x7A, 0x3E, 0x5C,
            0x20, 0x00, 0x02);
// {6B0F3A10-2C4E-4F7B-9D11-7A3E5C200003}: mapped to a library that is never built.
DEFINE_GUID(CLSID_WinComTestAbsent, 0x6B0F3A10, 0x2C4E, 0x4F7B, 0x9D, 0x11, 0x7A, 0x3E, 0x5C, 0x20,
            0x00, 0x03);

#define WINCOM_TEST_SERVER_FILE "libwincom_test_server.so"
#define WINCOM_TEST_ABSENT_FILE "libwincom_test_absent.so"
