// The format block of FORMAT_VideoInfo2 (interlace and aspect-ratio fields).
#pragma once

#include <windows.h>
#include <wingdi.h>

// Lays out a video format block whose bitmap header comes last, at offset 72.
typedef struct tagVIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;

// The fields before bmiHeader take 32 + 8 + 8 + 16 + 8 = 72 bytes; its 40 make 112.
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");
