// BSTR strings and VARIANT values.
#pragma once

#include <windows.h>

typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct IUnknown;
struct IDispatch;
struct IRecordInfo;

// A 96-bit scaled integer (VT_DECIMAL); it overlays a whole VARIANT, its
// first two bytes taking the place of vt.
typedef struct tagDEC {
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign;
        };
        USHORT signscale;
    };
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
} DECIMAL;

// The members are reached without naming the unions (var.vt, var.bstrVal),
// as in the SDK's C++ form. 16 bytes on 32-bit systems, 24 on 64-bit ones
// (the record arm holds two pointers).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                HRESULT scode;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                PVOID byref;
                DECIMAL* pdecVal;
                struct {
                    PVOID pvRecord;
                    IRecordInfo* pRecInfo;
                };
            };
        };
        DECIMAL decVal;
    };
} VARIANT, *LPVARIANT, VARIANTARG, *LPVARIANTARG;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
static_assert(sizeof(DECIMAL) == 16, "DECIMAL layout");
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "VARIANT layout");

extern "C" {
// A BSTR points at its first character; its length in bytes sits in the four
// bytes before it and a NUL follows the last character.
WIN_STANDIN_API BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz);
WIN_STANDIN_API BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* strIn, UINT ui);
WIN_STANDIN_API void STDAPICALLTYPE SysFreeString(BSTR bstrString);
WIN_STANDIN_API UINT STDAPICALLTYPE SysStringLen(BSTR pbstr);
WIN_STANDIN_API void STDAPICALLTYPE VariantInit(VARIANTARG* pvarg);
WIN_STANDIN_API HRESULT STDAPICALLTYPE VariantClear(VARIANTARG* pvarg);
}
