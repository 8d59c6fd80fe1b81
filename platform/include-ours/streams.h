// The DirectShow base classes for writing filters: COM plumbing, media
// types, filters and pins, and the renderer bases. Built into the static
// library strmbase.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <wxutil.h>
#include <combase.h>
#include <mtype.h>
#include <amfilter.h>
#include <ctlutil.h>
#include <renbase.h>
