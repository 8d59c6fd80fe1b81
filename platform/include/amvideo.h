// Video format blocks (FORMAT_VideoInfo) and the renderer's IQualProp.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <wingdi.h>

// The format block of FORMAT_VideoInfo (AM_MEDIA_TYPE::pbFormat).
typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");

// Bytes of one row of a bitmap of the given bits: rows are padded to 4 bytes.
#define WIDTHBYTES(bits) ((DWORD)((((bits) + 31) & (~31)) / 8))
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth*(DWORD)(bi).biBitCount)
#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))

DEFINE_GUID(IID_IQualProp, 0x1bd0ecb0, 0xf8e2, 0x11ce, 0xaa, 0xc6, 0x00, 0x20, 0xaf, 0x0b, 0x99,
            0xa3);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A video renderer's playback statistics. Rates are in frames per 100 s,
// times in milliseconds.
struct IQualProp : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_FramesDroppedInRenderer(int* pcFrames) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FramesDrawn(int* pcFramesDrawn) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AvgFrameRate(int* piAvgFrameRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Jitter(int* iJitter) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AvgSyncOffset(int* piAvg) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DevSyncOffset(int* piDev) = 0;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
