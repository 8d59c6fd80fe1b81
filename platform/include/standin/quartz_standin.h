// Stand-in only (no counterpart on Windows): what tests may ask of the filter
// graph manager (libquartz.so) about the media pipeline behind a graph.
#pragma once

#include <windows.h>
#include <unknwn.h>

extern "C" {
// Number of elements in the graph's media pipeline, at any depth, whose
// factory name or element class contains pszText (for example "Audio" for
// everything that handles sound, "videoconvert" for the format fallback).
// 0 before Render or Connect has built the pipeline; -1 when pGraph is not a
// graph of this library.
WIN_STANDIN_API LONG StandInGraphElementCount(IUnknown* pGraph, const char* pszText);
}
