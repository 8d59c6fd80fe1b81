// HostSession's project: saving it, loading it, and playing the media texture
// channel a loaded project holds.
#include "HostSession.h"

#include <Vantor.h>
#include <d3d9.h>

#include "plugin/Bry_DX8_MediaTexture.h"

namespace vantor {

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
        const std::string why = project_->GetLastError();
        *error = "the project " + file + " was not saved whole" + (why.empty() ? "" : ": " + why);
    }
    return saved;
}

bool HostSession::LoadProject(const std::string& file, std::string* error) {
    if (!project_) {
        *error = "no project";
        return false;
    }
    // The project's channels replace the one made at the start.
    channel_ = nullptr;
    const bool loaded = project_->LoadProject(file.c_str());
    FlushMessages();
    if (!loaded) {
        *error = "the project " + file + " did not load: " + project_->GetLastError();
        return false;
    }
    for (int i = 0; i < project_->GetChannelCount(); ++i) {
        Zel_Channel* channel = project_->GetChannel(i);
        if (channel &&
            IsEqualGUID(channel->GetChannelType().guidType, GUID_BryDX8MediaTextureType)) {
            // The media texture type's channels are Bry_DX8_MediaTexture.
            channel_ = static_cast<Bry_DX8_MediaTexture*>(channel);
            return true;
        }
    }
    *error = "the project " + file + " holds no media texture channel";
    return false;
}

void HostSession::DescribeLoadedMedia(PlayOptions* options) const {
    if (!channel_) return;
    switch (channel_->GetMediaType()) {
        case Bry_DX8_MediaTexture::eMediaURL:
            options->mediaKind = MediaKind::kUrl;
            options->media = channel_->GetMediaURL();
            break;
        case Bry_DX8_MediaTexture::eMediaCapture:
            options->mediaKind = MediaKind::kCapture;
            options->captureIndex = static_cast<int>(channel_->GetSelectedCaptureDeviceIndex());
            options->media = "device:" + std::to_string(options->captureIndex);
            break;
        default:
            options->mediaKind = MediaKind::kFile;
            options->media = channel_->GetFileName();
            break;
    }
    options->looping = channel_->GetIsLoopingEnabled();
}

bool HostSession::StartLoadedMedia(const PlayOptions& options) {
    if (!channel_ || !channel_->GetIsRenderReady()) return false;
    if (!options.paused && channel_->GetPlaybackStatus() != Bry_DX8_MediaTexture::ePlaying) {
        channel_->StartPlayback();
    }
    if (options.paused) channel_->PausePlayback();
    if (options.seekMs) channel_->SeekToPosition(*options.seekMs);
    lastUploadCount_ = display_->SurfaceUploads();
    FlushMessages();
    return true;
}

}  // namespace vantor
