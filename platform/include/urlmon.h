// The URL moniker library's result codes that the graph manager gives for a
// network source.
#pragma once

#include <windows.h>

// The server answered, but too slowly: what was asked for did not come within
// the time allowed.
#define INET_E_CONNECTION_TIMEOUT ((HRESULT)0x800C000BL)
