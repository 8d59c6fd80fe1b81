// The declaration check: compiled once against the project's declarations
// and once against the Windows SDK's (mingw-w64), never run. Each object
// carries, in its section .mtdecl, a table of the sizes, alignments and
// member offsets of the structures the project declares and the values of
// its constants; its identifiers are defined here (initguid.h) and read from
// the object by name. decl_compare.py compares the two objects.
#include <initguid.h>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <oaidl.h>
#include <objidl.h>
#include <ocidl.h>
#include <strmif.h>
#include <dshow.h>
#include <qnetwork.h>
#include <urlmon.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <errors.h>
#include <urlmon.h>

#include <cstddef>

namespace {

struct DeclEntry {
    char name[88];
    unsigned long long value;
};
static_assert(sizeof(DeclEntry) == 96, "the layout decl_compare.py reads");

}  // namespace

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

#define DECL_SIZE(T) {"size " #T, sizeof(T)}, {"align " #T, alignof(T)},
#define DECL_OFFSET(T, m) {"offset " #T "." #m, offsetof(T, m)},
#define DECL_GUID(g) {"guid " #g, 0},
#define DECL_VALUE(v) {"value " #v, static_cast<unsigned long long>(static_cast<long long>(v))},

extern "C" __attribute__((section(".mtdecl"), used)) const DeclEntry kDeclEntries[] = {
#include "decl_list.h"
};

#undef DECL_SIZE
#undef DECL_OFFSET
#undef DECL_GUID
#undef DECL_VALUE
#define DECL_SIZE(T)
#define DECL_OFFSET(T, m)
#define DECL_VALUE(v)
#define DECL_GUID(g) &g,

// Keeps every identifier's definition in the object.
extern "C" __attribute__((used)) const GUID* const kDeclGuids[] = {
#include "decl_list.h"
};
