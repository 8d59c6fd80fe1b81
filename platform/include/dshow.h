// DirectShow for applications and filters: the interfaces, identifiers,
// result codes, event codes and format blocks. The base classes for writing
// filters are in streams.h.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <oaidl.h>
#include <objidl.h>
#include <ocidl.h>
#include <wingdi.h>
#include <mmreg.h>

#include <strmif.h>
#include <control.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>
#include <evcode.h>
#include <vfwmsgs.h>

// Automation booleans (IMediaPosition's CanSeekForward and kin).
#define OATRUE (-1)
#define OAFALSE (0)
