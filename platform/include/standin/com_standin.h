// Stand-in only (no counterpart on Windows): what the platform libraries and the
// tests need of the COM runtime beyond the COM calls themselves.
#pragma once

#include <windows.h>
#include <unknwn.h>

extern "C" {
// Every stand-in COM object (and every object built on the renderer base
// classes) calls StandInObjectCreated in its constructor and
// StandInObjectDestroyed in its destructor. Tests read the count to find a
// missing Release: after all media is closed it is back where it started.
WIN_STANDIN_API void StandInObjectCreated(void);
WIN_STANDIN_API void StandInObjectDestroyed(void);
WIN_STANDIN_API LONG StandInLiveObjectCount(void);

// Number of threads that currently have COM initialised (each CoInitialize
// that succeeded and was not yet matched by CoUninitialize counts once per
// thread).
WIN_STANDIN_API LONG StandInInitialisedThreadCount(void);
// Whether COM is initialised on the calling thread.
WIN_STANDIN_API BOOL StandInIsComInitialised(void);
}

// In-process servers export this, as on Windows; the COM runtime finds the
// server library of a class through its built-in registry and asks it here.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
