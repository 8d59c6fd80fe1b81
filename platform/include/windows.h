// Win32 declarations used by the module and the platform stand-ins: the basic
// types with their Windows widths, HRESULT values, GUIDs, code-page conversion,
// the process's current directory, directory creation and the DLL entry point.
// On Windows the system's own header of this name takes this one's place.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling conventions and linkage decorations mean nothing on this platform.
#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDAPICALLTYPE
#define STDMETHODCALLTYPE
#define WINBASEAPI
#define DECLSPEC_IMPORT

#if defined(__GNUC__)
// Default visibility keeps these functions exported even when a library is built with hidden
// symbols, so other binaries can link to them.
#define WIN_STANDIN_API __attribute__((visibility("default")))
#else
#define WIN_STANDIN_API
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits because unsigned long is 64 bits wide on 64-bit Linux, which would change
// structure layouts and wrap-around arithmetic. LONG and ULONG are pinned for the same reason.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// Four bytes wide, unlike the one-byte BOOLEAN below, so the two are not interchangeable in
// structures or through pointers.
typedef int BOOL;
typedef BYTE BOOLEAN;
typedef float FLOAT;
typedef double DOUBLE;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
// Must stay signed and 32 bits wide: a failure code has bit 31 set, and SUCCEEDED and FAILED test
// only the sign.
typedef LONG HRESULT;
// Counts 100 ns units, so one second is 10,000,000.
typedef LONGLONG REFERENCE_TIME;
// A character beyond U+FFFF takes two units, so lengths and buffer sizes in WCHAR count units, not
// characters.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
// Wide literals are written OLESTR("...") (or L"..." where the compiler's
// wchar_t is 16 bits, as on Windows). WCHAR is a UTF-16 unit here.
#define OLESTR(str) u##str
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
// Pointer-sized, so a value of this type can carry either a number or a pointer; storing it in a
// LONG would cut off the upper half of a 64-bit pointer.
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef INT_PTR(WINAPI* FARPROC)(void);
struct HWND__;
typedef HWND__* HWND;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HDC__;
typedef HDC__* HDC;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

#define MAX_PATH 260

// By Win32 convention right and bottom lie just outside the rectangle, so the width is right -
// left with no 1 added.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// The halves are reached as x.LowPart or x.u.LowPart, as in the SDK.
typedef union _LARGE_INTEGER {
    // The low half comes first to match little-endian storage of QuadPart: 0x0000000100000002
    // reads as LowPart 2 and HighPart 1. HighPart is signed and carries the sign of the whole
    // value.
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKEFOURCC(ch0, ch1, ch2, ch3)                                             \
    ((DWORD)(BYTE)(ch0) | ((DWORD)(BYTE)(ch1) << 8) | ((DWORD)(BYTE)(ch2) << 16) | \
     ((DWORD)(BYTE)(ch3) << 24))

// --- HRESULT --------------------------------------------------------------

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define IS_ERROR(hr) (((unsigned long)(hr) >> 31) == 1)
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_WIN32 7
#define FACILITY_ITF 4
#define MAKE_HRESULT(sev, fac, code) \
    ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
#define HRESULT_FROM_WIN32(x) \
    ((HRESULT)(x) <= 0        \
         ? ((HRESULT)(x))     \
         : ((HRESULT)(((uint32_t)(x)&0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u)))

#define S_OK ((HRESULT)0x00000000L)
#define S_FALSE ((HRESULT)0x00000001L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CERT_E_EXPIRED ((HRESULT)0x800B0101L)
#define CERT_E_UNTRUSTEDROOT ((HRESULT)0x800B0109L)
#define CERT_E_CN_NO_MATCH ((HRESULT)0x800B010FL)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBL)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)

// --- Win32 error codes ----------------------------------------------------

#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L

// --- GUID -----------------------------------------------------------------

#ifndef GUID_DEFINED
#define GUID_DEFINED
// Sixteen bytes with no padding (4 + 2 + 2 + 8).
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
#endif

// IID and CLSID are plain aliases of GUID, so the compiler does not notice when one is passed in
// place of the other.
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// DEFINE_GUID declares the identifier. The one source of a binary that
// includes <initguid.h> before the headers defines every identifier declared
// after it; duplicate definitions (several such sources, or a library that
// brings the same identifier) fold into one, as the SDK's selectany ones do.
#ifdef INITGUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    extern "C" __attribute__((weak)) const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) extern "C" const GUID name
#endif

#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// --- Memory helpers -------------------------------------------------------

#define ZeroMemory(dst, len) __builtin_memset((dst), 0, (len))
#define CopyMemory(dst, src, len) __builtin_memcpy((dst), (src), (len))
#define FillMemory(dst, len, fill) __builtin_memset((dst), (fill), (len))

// --- Functions ------------------------------------------------------------

// Code pages. CP_ACP, the system's ANSI code page, is UTF-8 on this platform.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

// DLL entry-point reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// MoveFileExA flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

extern "C" {
WIN_STANDIN_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                               int cbMultiByte, LPWSTR lpWideCharStr,
                                               int cchWideChar);
WIN_STANDIN_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                               int cchWideChar, LPSTR lpMultiByteStr,
                                               int cbMultiByte, LPCSTR lpDefaultChar,
                                               LPBOOL lpUsedDefaultChar);
// The ANSI code page: 65001 (UTF-8) on this platform.
WIN_STANDIN_API UINT WINAPI GetACP(void);
WIN_STANDIN_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
WIN_STANDIN_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
WIN_STANDIN_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                                             LPSECURITY_ATTRIBUTES lpSecurityAttributes);
WIN_STANDIN_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
WIN_STANDIN_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                        DWORD dwFlags);
WIN_STANDIN_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);
WIN_STANDIN_API DWORD WINAPI GetLastError(void);
WIN_STANDIN_API void WINAPI SetLastError(DWORD dwErrCode);
WIN_STANDIN_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
WIN_STANDIN_API DWORD WINAPI GetTickCount(void);
WIN_STANDIN_API void WINAPI Sleep(DWORD dwMilliseconds);
// Libraries loaded at run time. A name "NAME.dll" is the platform library
// that carries NAME out (libNAME.so; the D3DX subset, d3dx9_43.dll, is in
// libd3d9.so); a name with a '/' is a path.
WIN_STANDIN_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
WIN_STANDIN_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
WIN_STANDIN_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
}

#include <objbase.h>
#include <oleauto.h>
