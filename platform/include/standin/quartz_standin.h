// Stand-in only (no counterpart on Windows): what tests and the host may ask of
// the filter graph manager (libquartz.so): the media pipeline behind a graph,
// and virtual cameras.
#pragma once

#include <windows.h>
#include <unknwn.h>

extern "C" {
// The one line of detail that the last graph build on the calling thread
// wrote to the graph's diagnostic output (the HTTP status, the codec, the
// time-out's length), or an empty text when it wrote none. Copies at most
// dwSize - 1 bytes and the terminator; returns the detail's whole length.
WIN_STANDIN_API DWORD StandInGraphLastDetail(char* pszBuffer, DWORD dwSize);

// Number of elements in the graph's media pipeline, at any depth, whose
// factory name or element class contains pszText (for example "Audio" for
// everything that handles sound, "videoconvert" for the format fallback).
// 0 before Render or Connect has built the pipeline; -1 when pGraph is not a
// graph of this library.
WIN_STANDIN_API LONG StandInGraphElementCount(IUnknown* pGraph, const char* pszText);

// Virtual cameras: live SMPTE colour bars at 640x480, 30 frames a second,
// each with its number drawn in the bottom-right corner, listed by the system
// device enumerator's video-input category after the real devices, in the
// order of their creation. They live in this process only.
// VANTOR_VIRTUAL_CAMERAS=N in the environment adds N of them, named
// "Virtual Camera 0" ... "Virtual Camera N-1", when the library first starts
// GStreamer (at most 16).
//
// Adds a camera named pszName (UTF-8); a null name makes a camera whose
// friendly name cannot be read. Returns the camera's number, or -1.
WIN_STANDIN_API int StandInAddVirtualCamera(const char* pszName);
// Removes a camera; a graph capturing from it fails as with an unplugged
// device. FALSE when there is no camera of that number.
WIN_STANDIN_API BOOL StandInRemoveVirtualCamera(int iNumber);
// Ends the stream of a camera's running graphs (an end of stream, not an
// error); the camera stays listed. FALSE when there is no camera of that
// number.
WIN_STANDIN_API BOOL StandInEndVirtualCameraStream(int iNumber);
// Removes every camera (those of the environment too); numbers start at 0
// again.
WIN_STANDIN_API void StandInRemoveAllVirtualCameras(void);
}
