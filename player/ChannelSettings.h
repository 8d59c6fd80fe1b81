// ChannelSettings: the settings of one media texture channel, as one value.
//
// The channel holds one (Bry_DX8_MediaTexture::settings_), which survives
// every opening of media; each new player is handed it in one call
// (CMediaPlayer::ApplySettings), and persistence saves and loads it
// (persistence/SaveBlock.h). The player keeps its own playing copy of the
// values it plays (it clamps the range to the media): the channel's getters
// read the player, its setters write both.
//
// The buffer sizes are those of the channel's interface (GetFileName,
// GetMediaURL hand the buffers out writable) and of the names the player and
// its builder take; they are defined here once.
//
// Threads: a plain value; the channel's, on the host's thread.
#pragma once

#include <windows.h>

#include <cstring>

// The file name buffers (the file name and its last component): 259
// characters and the terminator.
constexpr int kChannelFileNameSize = 260;
// The URL buffer, and the longest name a reopening of a network source keeps.
constexpr int kChannelMediaURLSize = 1024;
// A start or end position that is not set (ms).
constexpr float kUnsetPosition = -1.0f;
// No capture device chosen.
constexpr LONG kNoCaptureDevice = -1;

struct ChannelSettings {
    // Kind of source that the next opening uses, saved as a 32-bit number;
    // the same values as Bry_DX8_MediaTexture::eMediaType.
    enum MediaType : LONG { kMediaFile = 0, kMediaCapture = 1, kMediaURL = 2 };

    ChannelSettings() {
        std::memset(szFileName, 0, sizeof(szFileName));
        std::memset(szMediaURL, 0, sizeof(szMediaURL));
        std::memset(szTruncatedFileName, 0, sizeof(szTruncatedFileName));
        std::memcpy(szMediaURL, kDefaultMediaURL, sizeof(kDefaultMediaURL));
    }

    // "http://": the URL when none is set.
    static constexpr char kDefaultMediaURL[] = "http://";

    char szFileName[kChannelFileNameSize];           // as resolved by the last file opening
    char szMediaURL[kChannelMediaURLSize];           // kDefaultMediaURL when none
    bool bIncludeMediaFile = true;                   // embed the media file when saving
    char szTruncatedFileName[kChannelFileNameSize];  // last component of szFileName
    MediaType eMediaType = kMediaFile;
    float fPlaybackRate = 1.0f;
    bool bNoSound = false;
    bool bPlayLoad = true;  // start playing once opened
    bool bLoopingEnabled = true;
    float fStartPosition = kUnsetPosition;  // ms
    float fEndPosition = kUnsetPosition;    // ms
    LONG iSelectedCaptureDeviceIndex = kNoCaptureDevice;
};
