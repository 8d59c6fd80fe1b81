// The text of a DirectShow result code, as the filter graph manager's library
// gives it.
#pragma once

#include <windows.h>

#include <vfwmsgs.h>

#define MAX_ERROR_TEXT_LEN 160

extern "C" {
// Writes the text of hr into buffer (maxLen characters with the terminator)
// and returns its length without the terminator; 0 (and nothing written)
// when the text does not fit or buffer is null.
WIN_STANDIN_API DWORD WINAPI AMGetErrorTextA(HRESULT hr, LPSTR buffer, DWORD maxLen);
WIN_STANDIN_API DWORD WINAPI AMGetErrorTextW(HRESULT hr, LPWSTR buffer, DWORD maxLen);
}
