// DeviceEnumerator: the system device enumerator (CLSID_SystemDeviceEnum,
// ICreateDevEnum) over GStreamer's device monitor.
//
// CreateClassEnumerator(CLSID_VideoInputDeviceCategory) lists the monitor's
// "Video/Source" devices (V4L2 cameras through the v4l2 plug-in, and the
// virtual cameras, see VirtualCamera.h) as monikers: the real devices first,
// ordered by their device path, then the virtual cameras by their number, so
// that every enumeration gives the same order while the devices stay. Each
// enumerator is a snapshot taken when it was created. Any other category,
// and an empty one, answers S_FALSE with no enumerator.
//
// A moniker's BindToStorage(IID_IPropertyBag) gives a bag with
// "FriendlyName" (VT_BSTR; the read fails for a device whose name is empty
// or not valid text) and, where the device has one, "DevicePath".
// BindToObject(IID_IBaseFilter) gives the device's capture filter, a new one
// at every bind, with one output pin, "Capture" (SourceFilter.h). The
// moniker's other methods answer E_NOTIMPL.
//
// Threads: any; the objects hold no state that changes after creation.
#pragma once

#include <windows.h>

namespace quartz {

// A new system device enumerator queried for riid.
HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv);

}  // namespace quartz
