// Stand-in only (no counterpart on Windows): what the platform libraries and the
// tests need of the COM runtime beyond the COM calls themselves.
#pragma once

#include <windows.h>
#include <unknwn.h>

extern "C" {
// Every stand-in COM object calls StandInObjectCreated in its constructor and
// StandInObjectDestroyed in its destructor. Tests read the count to find a
// missing Release: after all media is closed it is back where it started.
WIN_STANDIN_API void StandInObjectCreated(void);
WIN_STANDIN_API void StandInObjectDestroyed(void);
// The stand-in objects alive now plus what every added counter reports.
WIN_STANDIN_API LONG StandInLiveObjectCount(void);

// Objects the runtime does not make itself join the count through a counter
// of their own: each binary that carries the DirectShow base classes adds
// their CBaseObject::ObjectsActive while it is loaded (the base classes
// themselves know nothing of the stand-ins). Adding a counter twice counts it
// once; removing an unknown one does nothing.
typedef LONG (*PFN_STANDIN_OBJECT_COUNTER)(void);
WIN_STANDIN_API void StandInAddObjectCounter(PFN_STANDIN_OBJECT_COUNTER counter);
WIN_STANDIN_API void StandInRemoveObjectCounter(PFN_STANDIN_OBJECT_COUNTER counter);

// Number of threads that currently have COM initialised (each CoInitialize
// that succeeded and was not yet matched by CoUninitialize counts once per
// thread).
WIN_STANDIN_API LONG StandInInitialisedThreadCount(void);
// Whether COM is initialised on the calling thread.
WIN_STANDIN_API BOOL StandInIsComInitialised(void);
}

extern "C" {
// Makes CP_ACP, the ANSI code page, Windows-1252 (1252) or UTF-8 (65001,
// the default) for the whole process, as a Western Windows or Wine has it.
// For tests of code that must not assume which. Returns the previous page,
// 0 (and no change) for any other page.
WIN_STANDIN_API UINT StandInSetAnsiCodePage(UINT codePage);
}

// In-process servers export this, as on Windows; the COM runtime finds the
// server library of a class through its built-in registry and asks it here.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
