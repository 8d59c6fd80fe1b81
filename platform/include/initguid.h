// Included by one source of each binary, before the other headers: every
// DEFINE_GUID that follows defines its identifier instead of declaring it.
#pragma once

#define INITGUID
#include <windows.h>

#undef DEFINE_GUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    extern "C" __attribute__((weak)) const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
