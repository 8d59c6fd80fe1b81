// What a media texture channel tells its host about the video behind its
// drawable texture. The channel attaches it to the texture as Direct3D
// private data under GUID_MediaTextureVideoInfo, each time it makes the
// texture, so a host reads it through Direct3D alone:
//
//   MediaTextureVideoInfo info{};
//   DWORD size = sizeof info;
//   texture->GetPrivateData(GUID_MediaTextureVideoInfo, &info, &size);
//
// A later version may make the block longer; cbSize says how much of it was
// written.
#pragma once

#include <windows.h>

// {C1B4B23D-A0EB-421D-BCF0-A7A2D17641D7}
DEFINE_GUID(GUID_MediaTextureVideoInfo, 0xC1B4B23D, 0xA0EB, 0x421D, 0xBC, 0xF0, 0xA7, 0xA2, 0xD1,
            0x76, 0x41, 0xD7);

struct MediaTextureVideoInfo {
    DWORD cbSize;      // sizeof(MediaTextureVideoInfo)
    LONG lVideoWidth;  // the video's own size
    LONG lVideoHeight;
    LONG lFrameWidth;   // the frames' size in the texture: the video's own, or
    LONG lFrameHeight;  // smaller when it was shrunk to the device's largest texture
    // The frame time, 100 ns units: the media type's; for a type that names
    // none, the first sample's duration, written again with the first frame
    // that tells it; 0: not known (yet).
    LONGLONG llAvgTimePerFrame;
};

// How the channel's stream is doing, attached beside the video's description
// under GUID_MediaTextureStreamState and written again whenever it changes:
// a host shows "buffering" from it while the picture waits for the network.
// {5E0C7A61-3B9D-4C52-9F0E-2D8A61C4B7E3}
DEFINE_GUID(GUID_MediaTextureStreamState, 0x5E0C7A61, 0x3B9D, 0x4C52, 0x9F, 0x0E, 0x2D, 0x8A, 0x61,
            0xC4, 0xB7, 0xE3);

struct MediaTextureStreamState {
    DWORD cbSize;  // sizeof(MediaTextureStreamState)
    // While the picture waits for a network source to refill its buffer,
    // how full it is, 0 to 100; -1 while it plays (or is not buffering).
    LONG lBufferingPercent;
};
