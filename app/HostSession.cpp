#include "HostSession.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <MediaTime.h>
#include <Vantor.h>
#include <d3d9.h>
#include <standin/host_standin.h>

#include "plugin/Bry_DX8_MediaTexture.h"
#include "plugin/MediaTextureVideoInfo.h"

namespace vantor {
namespace {

std::string MessageLine(const HostDebugRecord& record) {
    // The host log's own form: "vantor <source>: <text>[ <n>]". Appended piece
    // by piece: GCC 12 at -O3 warns wrongly about a chain of operator+ here.
    std::string line = "vantor ";
    line.append(record.source).append(": ").append(record.text);
    if (record.has_number) line.append(" ").append(std::to_string(record.number));
    return line;
}

}  // namespace

HostSession::HostSession() = default;

HostSession::~HostSession() { Stop(); }

bool HostSession::Start(const std::string& baseDir, bool window, const std::string& title,
                        MessageSink sink, std::string* error) {
    sink_ = std::move(sink);
    // The module's messages reach the person through the sink, between
    // progress lines, instead of being written over them.
    HostSetDebugLogToStderr(false);
    HostClearDebugMessages();

    if (!baseDir.empty() && !MakeDirectories(baseDir, error)) return false;

    // Channels take the current context when they are made: install ours first.
    context_ = std::make_unique<Zel_HostContext>();
    previousContext_ = Zel_HostContext::SetCurrent(context_.get());
    contextInstalled_ = true;
    // Without --base-dir the context keeps the host's own default.
    if (!baseDir.empty()) context_->SetBasePath(baseDir.c_str());

    const std::string modulePath = JoinPath(ProgramDirectory(), ModuleFileName());
    std::string loadError;
    const HostChannelModule* module = HostLoadModule(modulePath.c_str(), &loadError);
    if (!module) {
        *error = "cannot load the module: " + loadError;
        return false;
    }
    if (!IsEqualGUID(module->type.guidType, GUID_BryDX8MediaTextureType)) {
        *error = modulePath + " is not the media texture module (its type is " +
                 HostGuidToString(module->type.guidType) + ")";
        return false;
    }

    display_ = HostDisplay::Create(window, title, error);
    if (!display_) return false;
    device_ = display_->Device();
    context_->SetDirect3dDevice(device_);

    // A project in the current directory: relative names a person types mean
    // files there.
    project_ = std::make_unique<Zel_ChannelGroup>();
    project_->SetProjectPath(CurrentDirectory().c_str());
    Zel_Channel* channel = project_->CreateChannel(module->type.guidType);
    FlushMessages();
    if (!channel) {
        *error = std::string("the module made no channel: ") + project_->GetLastError();
        return false;
    }
    // The module's type record names the media texture type (checked above),
    // whose channels are Bry_DX8_MediaTexture.
    channel_ = static_cast<Bry_DX8_MediaTexture*>(channel);
    return true;
}

bool HostSession::StartHeadless(const PlayOptions& options, ProgressReporter& output) {
    std::string error;
    const std::string baseDir = options.baseDir ? *options.baseDir : std::string();
    if (Start(
            baseDir, /*window=*/false, "vantor",
            [&output](const std::string& text) { output.Message(text); }, &error))
        return true;
    output.Message("vantor: " + error);
    return false;
}

void HostSession::Stop() {
    // Channels first (each tears its graph down), then the device they used,
    // then the context they were made with.
    project_.reset();
    channel_ = nullptr;
    if (context_) context_->SetDirect3dDevice(nullptr);
    device_ = nullptr;
    display_.reset();
    if (contextInstalled_) {
        Zel_HostContext::SetCurrent(previousContext_);
        contextInstalled_ = false;
    }
    context_.reset();
    FlushMessages();
}

void HostSession::SelectMediaKind(const PlayOptions& options) {
    switch (options.mediaKind) {
        case MediaKind::kFile:
            channel_->SetMediaType(Bry_DX8_MediaTexture::eMediaFile);
            break;
        case MediaKind::kUrl:
            channel_->SetMediaType(Bry_DX8_MediaTexture::eMediaURL);
            break;
        case MediaKind::kCapture:
            channel_->SetMediaType(Bry_DX8_MediaTexture::eMediaCapture);
            channel_->SelectCaptureDeviceByIndex(static_cast<ULONG>(options.captureIndex));
            break;
    }
}

bool HostSession::LoadMedia(const PlayOptions& options) {
    char name[Bry_DX8_MediaTexture::kFileNameSize] = {};
    const std::string& text =
        options.mediaKind == MediaKind::kCapture ? std::string("__cap__") : options.media;
    std::strncpy(name, text.c_str(), sizeof name - 1);
    return channel_->LoadTextureFromFile(name);
}

bool HostSession::OpenMedia(const PlayOptions& options, bool forPlay) {
    Bry_DX8_MediaTexture* channel = channel_;
    SelectMediaKind(options);
    // Settings go to the channel before the opening, which hands them to its
    // new player before playing starts.
    if (forPlay) {
        channel->SetLoopingEnabled(options.looping);
        channel->SetPlaybackRate(options.rate);
        if (options.startMs) channel->SetStartPosition(*options.startMs);
        if (options.endMs) channel->SetEndPosition(*options.endMs);
    }
    // Without sound the channel must open twice (the sound setting reopens the
    // media), so the first opening does not play: nothing is heard meanwhile.
    const bool playOnLoad = forPlay && !options.paused && !options.noSound;
    channel->SetPlayLoad(playOnLoad);

    const bool opened = LoadMedia(options);
    FlushMessages();
    if (!opened) return false;

    if (forPlay && options.noSound) {
        channel->SetNoSound(true);
        FlushMessages();
        if (!channel->GetIsRenderReady()) return false;
    }
    if (!forPlay) return true;

    if (!options.paused && channel->GetPlaybackStatus() != Bry_DX8_MediaTexture::ePlaying) {
        channel->SetPlayLoad(true);
        channel->StartPlayback();
    }
    // Playing begins at the start position (the module seeks there); a pause
    // shows the frame where the graph stands, so a paused run with a start
    // goes there itself. The seek comes before the pause: the renderer keeps
    // the first frame it is given until the host has taken it, so a frame of
    // the old position brought by the pause could keep the sought one out.
    if (options.seekMs) {
        channel->SeekToPosition(*options.seekMs);
    } else if (options.startMs && options.paused) {
        channel->SeekToPosition(static_cast<ULONG>(*options.startMs));
    }
    if (options.paused) {
        // Pausing brings the frame to the renderer; stopped, none would come.
        channel->PausePlayback();
    }
    lastUploadCount_ = display_->SurfaceUploads();
    FlushMessages();
    return true;
}

bool HostSession::BindTextureForFrame() {
    channel_->SetTexture(0);
    // The channel copies a new frame into its texture with the device's
    // UpdateSurface, and only then: the device's count of surface copies tells
    // whether this bind uploaded one.
    const uint64_t uploads = display_->SurfaceUploads();
    const bool uploaded = uploads != lastUploadCount_;
    lastUploadCount_ = uploads;
    return uploaded;
}

bool HostSession::ReadTexture(Picture* picture) {
    if (!channel_) return false;
    IDirect3DTexture9* texture = channel_->GetTexture();
    if (!texture) return false;
    return display_->ReadTexture(texture, picture);
}

bool HostSession::ResetDevice(std::string* error) {
    Bry_DX8_MediaTexture* channel = channel_;
    const Bry_DX8_MediaTexture::ePlayBackStatus status = channel->GetPlaybackStatus();
    const float position = channel->GetCurrentPosition();
    channel->InvalidateDeviceObjects();
    FlushMessages();
    // A stage holds a reference to the texture bound to it, and a device
    // resets only once no default-pool resource lives: the host unbinds its
    // stages, as it does for its own textures.
    for (DWORD stage = 0; stage < 8; ++stage) device_->SetTexture(stage, nullptr);
    if (!display_->ResetDevice(error)) return false;
    // The first bind after the loss opens the media again, from its start; the
    // picture is to go on where it stood, playing or paused as it was.
    BindTextureForFrame();
    FlushMessages();
    if (!channel->GetIsRenderReady()) {
        *error = "the channel did not make its texture again after the reset";
        return false;
    }
    const ULONG at = static_cast<ULONG>(position > 0.0f ? position : 0.0f);
    if (status == Bry_DX8_MediaTexture::ePaused) {
        // The seek before the pause (see OpenMedia).
        channel->SeekToPosition(at);
        channel->PausePlayback();
    } else {
        if (status == Bry_DX8_MediaTexture::ePlaying &&
            channel->GetPlaybackStatus() != Bry_DX8_MediaTexture::ePlaying) {
            channel->StartPlayback();
        }
        channel->SeekToPosition(at);
    }
    lastUploadCount_ = display_->SurfaceUploads();
    FlushMessages();
    return true;
}

bool HostSession::ReadTextureRow(int row, std::vector<uint8_t>* rgba) {
    IDirect3DTexture9* texture = channel_ ? channel_->GetTexture() : nullptr;
    return texture && display_->ReadTextureRow(texture, row, rgba);
}

bool HostSession::TextureSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (!channel_ || !channel_->GetTexture()) return false;
    const D3DSURFACE_DESC desc = channel_->GetTextureDescription(0);
    *width = static_cast<int>(desc.Width);
    *height = static_cast<int>(desc.Height);
    return desc.Width > 0 && desc.Height > 0;
}

bool HostSession::DescribeVideo(VideoDescription* description) {
    *description = VideoDescription{};
    IDirect3DBaseTexture9* texture = channel_ ? channel_->GetTexture() : nullptr;
    if (!texture) return false;
    // Asked for its size first: a later module may attach a longer block.
    // Without a buffer Direct3D answers the size with D3D_OK.
    DWORD size = 0;
    if (FAILED(texture->GetPrivateData(GUID_MediaTextureVideoInfo, nullptr, &size)) ||
        size < sizeof(MediaTextureVideoInfo) || size > 4096) {
        return false;
    }
    std::vector<BYTE> block(size);
    if (FAILED(texture->GetPrivateData(GUID_MediaTextureVideoInfo, block.data(), &size))) {
        return false;
    }
    MediaTextureVideoInfo info{};
    std::memcpy(&info, block.data(), sizeof info);
    if (info.cbSize < sizeof info) return false;
    description->width = static_cast<int>(info.lVideoWidth);
    description->height = static_cast<int>(info.lVideoHeight);
    if (info.llAvgTimePerFrame > 0) {
        description->framesPerSecond =
            static_cast<double>(kUnitsPerSecond) / static_cast<double>(info.llAvgTimePerFrame);
    }
    return true;
}

int HostSession::BufferingPercent() const {
    IDirect3DBaseTexture9* texture = channel_ ? channel_->GetTexture() : nullptr;
    MediaTextureStreamState state{};
    DWORD size = sizeof state;
    if (!texture || FAILED(texture->GetPrivateData(GUID_MediaTextureStreamState, &state, &size)) ||
        size < sizeof state || state.cbSize < sizeof state || state.lBufferingPercent < 0)
        return -1;
    return static_cast<int>(std::min<LONG>(state.lBufferingPercent, 100));
}

void HostSession::FlushMessages() {
    // Messages come from inside channel calls on this thread; reading and
    // clearing between calls loses none of them.
    const std::vector<HostDebugRecord> records = HostDebugMessages();
    if (records.empty()) return;
    HostClearDebugMessages();
    for (const HostDebugRecord& record : records) {
        // The channel's text when its network source went away; it opens the
        // source again by itself.
        if (record.text.rfind("Media source lost", 0) == 0) sourceLost_ = true;
        if (sink_) sink_(MessageLine(record));
    }
}

bool HostSession::TakeSourceLost() {
    const bool lost = sourceLost_;
    sourceLost_ = false;
    return lost;
}

}  // namespace vantor
