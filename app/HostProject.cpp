// HostSession's project: saving it, loading it, and playing the media texture
// channels a loaded project holds.
#include "HostSession.h"

#include <Vantor.h>
#include <d3d9.h>

#include "plugin/Bry_DX8_MediaTexture.h"

namespace vantor {

// Does nothing before Start has made the project, and reports nothing either.
void HostSession::SetProjectDirectory(const std::string& directory) {
    if (project_) project_->SetProjectPath(directory.c_str());
}

bool HostSession::SaveProject(const std::string& file, std::string* error) {
    if (!project_) {
        *error = "no project";
        return false;
    }
    const bool saved = project_->SaveProject(file.c_str());
    FlushMessages();
    if (!saved) {
        // GetLastError may have no text; the message then ends at "whole", without a dangling
        // colon.
        const std::string why = project_->GetLastError();
        *error = "the project " + file + " was not saved whole" + (why.empty() ? "" : ": " + why);
    }
    return saved;
}

// channels_ holds bare pointers to channels that project_ owns, so it is emptied before the load
// can replace them. After a failed load it stays empty and Channel() answers null for every index.
bool HostSession::LoadProject(const std::string& file, std::string* error) {
    if (!project_) {
        *error = "no project";
        return false;
    }
    // The project's channels replace those made at the start.
    channels_.clear();
    const bool loaded = project_->LoadProject(file.c_str());
    FlushMessages();
    if (!loaded) {
        *error = "the project " + file + " did not load: " + project_->GetLastError();
        return false;
    }
    // Channels of other types are skipped, so an index in channels_ can differ from the project's:
    // with another type at 0 and a media texture at 1, the latter becomes channel 0.
    for (int i = 0; i < project_->GetChannelCount(); ++i) {
        Zel_Channel* channel = project_->GetChannel(i);
        if (channel &&
            IsEqualGUID(channel->GetChannelType().guidType, GUID_BryDX8MediaTextureType)) {
            // The media texture type's channels are Bry_DX8_MediaTexture.
            channels_.push_back(static_cast<Bry_DX8_MediaTexture*>(channel));
        }
    }
    if (!channels_.empty()) return true;
    *error = "the project " + file + " holds no media texture channel";
    return false;
}

// Overwrites only the kind, media, looping and, for a device, captureIndex; an index past the end
// leaves *options as it was.
void HostSession::DescribeLoadedMedia(PlayOptions* options, size_t index) const {
    Bry_DX8_MediaTexture* channel = Channel(index);
    if (!channel) return;
    switch (channel->GetMediaType()) {
        case Bry_DX8_MediaTexture::eMediaURL:
            options->mediaKind = MediaKind::kUrl;
            options->media = channel->GetMediaURL();
            break;
        case Bry_DX8_MediaTexture::eMediaCapture:
            options->mediaKind = MediaKind::kCapture;
            options->captureIndex = static_cast<int>(channel->GetSelectedCaptureDeviceIndex());
            options->media = "device:" + std::to_string(options->captureIndex);
            break;
        default:
            options->mediaKind = MediaKind::kFile;
            options->media = channel->GetFileName();
            break;
    }
    // PlayRun::Loop reads this to decide whether the run may end by itself.
    options->looping = channel->GetIsLoopingEnabled();
}

bool HostSession::StartLoadedMedia(const PlayOptions& options, size_t index) {
    Bry_DX8_MediaTexture* channel = Channel(index);
    if (!channel || !channel->GetIsRenderReady()) return false;
    // A channel already playing since the load is not started a second time.
    if (!options.paused && channel->GetPlaybackStatus() != Bry_DX8_MediaTexture::ePlaying) {
        channel->StartPlayback();
    }
    if (options.paused) channel->PausePlayback();
    // Tests presence, not value, so a seek to 0 is carried out.
    if (options.seekMs) channel->SeekToPosition(*options.seekMs);
    // Delivered before returning, while PlayRun's messageChannel_ still names this channel for the
    // "[N]" prefix.
    FlushMessages();
    return true;
}

}  // namespace vantor
