// The identifiers the system's headers declare, defined once for the whole
// platform and exported, as the SDK's identifier libraries (uuid, strmiids,
// dxguid) serve a Windows program. A binary that includes <initguid.h> itself
// gets its own copies; both fold into one value.
#pragma GCC visibility push(default)
#include <initguid.h>

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>
#include <objidl.h>
#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>
#include <strmif.h>
#include <control.h>
#include <qnetwork.h>
#include <uuids.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include <mmreg.h>
#include <d3d9.h>
#include <d3dx9.h>

// The classes the runtime's own tests serve through the class table.
#include "test_server_classes.h"

extern "C" const IID GUID_NULL = {
    0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
#pragma GCC visibility pop
