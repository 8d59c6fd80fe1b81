// Test access to a media texture channel's own members, and the fixture
// that every channel test shares: a quiet debug-message recorder.
#pragma once

#include <gtest/gtest.h>

#include <Vantor.h>
#include <standin/host_standin.h>

#include <string>
#include <vector>

#include "player/CMediaPlayer.h"
#include "player/Messages.h"
#include "plugin/Bry_DX8_MediaTexture.h"

class ChannelProbe : public Bry_DX8_MediaTexture {
public:
    ChannelProbe() = default;
    ChannelProbe(const ChannelProbe&) = default;
    ChannelProbe& operator=(const ChannelProbe&) = default;

    CMediaPlayer* player() const { return pMediaPlayer_; }
    // Puts `player` (may be null) in place of the channel's own player.
    void ReplacePlayer(CMediaPlayer* player) {
        delete pMediaPlayer_;
        pMediaPlayer_ = player;
    }
    IDirect3DTexture9* texture() const { return pTexture_; }
    // Drops the texture pointer without releasing it (for pointers the test owns).
    void ForgetTexture() { pTexture_ = nullptr; }

    const char* fileNameField() const { return settings_.szFileName; }
    const char* mediaURLField() const { return settings_.szMediaURL; }
    const char* truncatedNameField() const { return settings_.szTruncatedFileName; }
    bool includeMediaFileField() const { return settings_.bIncludeMediaFile; }
    eMediaType mediaTypeField() const { return static_cast<eMediaType>(settings_.eMediaType); }
    float playbackRateField() const { return settings_.fPlaybackRate; }
    bool noSoundField() const { return settings_.bNoSound; }
    bool playLoadField() const { return settings_.bPlayLoad; }
    bool loopingField() const { return settings_.bLoopingEnabled; }
    float startField() const { return settings_.fStartPosition; }
    float endField() const { return settings_.fEndPosition; }
    LONG captureIndexField() const { return settings_.iSelectedCaptureDeviceIndex; }
    bool mediaLoaded() const { return bMediaLoaded_; }
    LONG reloadPending() const { return iReloadPending_; }
    void SetMediaLoaded(bool loaded) { bMediaLoaded_ = loaded; }

    float ChannelValue(int index) { return GetChannelValue(index); }
};

inline std::vector<HostDebugRecord> MessagesOf(const char* source) {
    std::vector<HostDebugRecord> out;
    for (const HostDebugRecord& r : HostDebugMessages())
        if (r.source == source) out.push_back(r);
    return out;
}

inline std::vector<std::string> DebugTexts() {
    std::vector<std::string> texts;
    for (const HostDebugRecord& r : MessagesOf("DebugMessage")) texts.push_back(r.text);
    return texts;
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As the first player would; class registrations need it.
        CoInitialize(nullptr);
        HostSetDebugLogToStderr(false);
        HostClearDebugMessages();
        HostSetDirect3dDevice(nullptr);
    }
    void TearDown() override { HostSetDirect3dDevice(nullptr); }
};
