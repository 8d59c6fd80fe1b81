// VirtualCamera: live test pictures that GStreamer's device monitor lists as
// video sources ("Video/Source"), so that the system device enumerator and
// the capture graph run their real paths on a machine without a camera.
//
// A GStreamer device provider of this library, registered in this process
// only (never installed), serves the cameras. Each one shows the SMPTE
// colour bars at 640x480, 30 frames a second, live, with its own number
// drawn in the bottom-right corner, under the name its creator chose; a
// camera can be made without a readable name. VANTOR_VIRTUAL_CAMERAS=N in
// the environment adds "Virtual Camera 0" ... "Virtual Camera N-1" when the
// provider is registered. The enumerator lists them after the real devices.
//
// Removing a camera while a graph captures from it makes its source fail
// with a resource error, as an unplugged device does.
//
// Threads: every function may be called from any thread (one mutex guards
// the list); the cameras' streaming threads read only their own camera's
// state.
#pragma once

typedef struct _GstDevice GstDevice;

namespace quartz {

// Registers the provider and adds the cameras that the environment asks for.
// Once per process; GStreamer must be initialised.
void RegisterVirtualCameraProvider();

// Adds a camera; a null name makes a camera without a readable name. The
// result is the camera's number (drawn in its picture), or -1.
int AddVirtualCamera(const char* name);
// Removes the camera of that number; false when there is none.
bool RemoveVirtualCamera(int number);
// Ends the stream of every element made from the camera (an end of stream,
// as a source whose device stops delivering); the camera stays listed.
// False when there is none of that number.
bool EndVirtualCameraStream(int number);
// Removes every camera (those of the environment too).
void RemoveAllVirtualCameras();

// Whether the device is one of these cameras, and which (its number).
bool IsVirtualCamera(GstDevice* device, int* number);

}  // namespace quartz
