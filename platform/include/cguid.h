// The null identifier. Defined by the COM runtime's library, as the SDK's
// uuid library defines it.
#pragma once

#include <windows.h>

extern "C" WIN_STANDIN_API const IID GUID_NULL;
