// The built-in class table of the COM runtime: which in-process server library
// serves a class. The libraries are looked up in the directory of libwincom.so.
#pragma once

#include <windows.h>

namespace wincom {

// File name of the server library of `clsid`, or nullptr when no built-in
// server provides the class.
const char* FindServerFile(REFCLSID clsid);

}  // namespace wincom
