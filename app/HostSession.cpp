#include "HostSession.h"

#include <cmath>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <MediaTime.h>
#include <Vantor.h>
#include <d3d9.h>
#include <standin/host_standin.h>

#include "FailureText.h"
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

// Bry_DX8_MediaTexture::GetLastOpenResult() const, as both platforms'
// compilers name it in the module's exports.
constexpr char kLastOpenResultSymbol[] = "_ZNK20Bry_DX8_MediaTexture17GetLastOpenResultEv";

}  // namespace

HostSession::HostSession() = default;

std::string HostSession::OpenFailureReason(size_t index) const {
    const Bry_DX8_MediaTexture* channel = Channel(index);
    if (!channel || !lastOpenResult_) return std::string();
    const int32_t code = lastOpenResult_(channel);
    return FailureReason(static_cast<uint32_t>(code), ResultCodeText(code), GraphFailureDetail());
}

std::string HostSession::ReconnectFailureReason(size_t index) const {
    const Bry_DX8_MediaTexture* channel = Channel(index);
    if (!channel || !lastOpenResult_) return std::string();
    const int32_t code = lastOpenResult_(channel);
    return FailureReason(static_cast<uint32_t>(code), ResultCodeText(code), std::string());
}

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
    module_ = module;
    if (!module) {
        *error = "cannot load the module: " + loadError;
        return false;
    }
    lastOpenResult_ =
        reinterpret_cast<LastOpenResultFn>(ModuleSymbol(module->handle, kLastOpenResultSymbol));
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
    return AddChannel(error);
}

bool HostSession::AddChannel(std::string* error) {
    if (!project_ || !module_) {
        *error = "no project";
        return false;
    }
    Zel_Channel* channel = project_->CreateChannel(module_->type.guidType);
    FlushMessages();
    if (!channel) {
        *error = std::string("the module made no channel: ") + project_->GetLastError();
        return false;
    }
    // The module's type record names the media texture type (checked in
    // Start), whose channels are Bry_DX8_MediaTexture.
    channels_.push_back(static_cast<Bry_DX8_MediaTexture*>(channel));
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
    channels_.clear();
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

void HostSession::SelectMediaKind(const PlayOptions& options, size_t index) {
    Bry_DX8_MediaTexture* channel = channels_.at(index);
    switch (options.mediaKind) {
        case MediaKind::kFile:
            channel->SetMediaType(Bry_DX8_MediaTexture::eMediaFile);
            break;
        case MediaKind::kUrl:
            channel->SetMediaType(Bry_DX8_MediaTexture::eMediaURL);
            break;
        case MediaKind::kCapture:
            channel->SetMediaType(Bry_DX8_MediaTexture::eMediaCapture);
            channel->SelectCaptureDeviceByIndex(static_cast<ULONG>(options.captureIndex));
            break;
    }
}

bool HostSession::LoadMedia(const PlayOptions& options, size_t index) {
    char name[Bry_DX8_MediaTexture::kFileNameSize] = {};
    const std::string& text =
        options.mediaKind == MediaKind::kCapture ? std::string("__cap__") : options.media;
    std::strncpy(name, text.c_str(), sizeof name - 1);
    return channels_.at(index)->LoadTextureFromFile(name);
}

bool HostSession::OpenMedia(const PlayOptions& options, bool forPlay, size_t index, bool startNow) {
    Bry_DX8_MediaTexture* channel = channels_.at(index);
    SelectMediaKind(options, index);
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
    const bool playOnLoad = forPlay && startNow && !options.paused && !options.noSound;
    channel->SetPlayLoad(playOnLoad);

    const bool opened = LoadMedia(options, index);
    FlushMessages();
    if (!opened) return false;

    if (forPlay && options.noSound) {
        channel->SetNoSound(true);
        FlushMessages();
        if (!channel->GetIsRenderReady()) return false;
    }
    if (forPlay && startNow) StartOpenedMedia(options, index);
    return true;
}

void HostSession::StartOpenedMedia(const PlayOptions& options, size_t index) {
    Bry_DX8_MediaTexture* channel = channels_.at(index);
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
    FlushMessages();
}

bool HostSession::BindTextureForFrame(size_t index) {
    // The channel copies a new frame into its texture with the device's
    // UpdateSurface, and only then: the device's count of surface copies tells
    // whether this bind uploaded one.
    const uint64_t before = display_->SurfaceUploads();
    channels_.at(index)->SetTexture(0);
    return display_->SurfaceUploads() != before;
}

bool HostSession::ReadTexture(Picture* picture, size_t index) {
    Bry_DX8_MediaTexture* channel = Channel(index);
    if (!channel) return false;
    IDirect3DTexture9* texture = channel->GetTexture();
    if (!texture) return false;
    return display_->ReadTexture(texture, picture);
}

bool HostSession::ResetDevice(std::string* error) {
    // What each channel was doing, to go on with after the reset.
    struct Before {
        Bry_DX8_MediaTexture::ePlayBackStatus status;
        float position;
        bool ready;
    };
    std::vector<Before> before;
    for (Bry_DX8_MediaTexture* channel : channels_) {
        before.push_back({channel->GetPlaybackStatus(), channel->GetCurrentPosition(),
                          channel->GetIsRenderReady()});
        channel->InvalidateDeviceObjects();
        FlushMessages();
    }
    // A stage holds a reference to the texture bound to it, and a device
    // resets only once no default-pool resource lives: the host unbinds its
    // stages, as it does for its own textures.
    for (DWORD stage = 0; stage < 8; ++stage) device_->SetTexture(stage, nullptr);
    if (!display_->ResetDevice(error)) return false;
    for (size_t i = 0; i < channels_.size(); ++i) {
        Bry_DX8_MediaTexture* channel = channels_[i];
        // A channel whose media never opened has nothing to bring back.
        if (!before[i].ready) continue;
        // The first bind after the loss opens the media again, from its start; the
        // picture is to go on where it stood, playing or paused as it was.
        BindTextureForFrame(i);
        FlushMessages();
        if (!channel->GetIsRenderReady()) {
            *error = channels_.size() == 1
                         ? "the channel did not make its texture again after the reset"
                         : "channel " + std::to_string(i) +
                               " did not make its texture again after the reset";
            return false;
        }
        const Bry_DX8_MediaTexture::ePlayBackStatus status = before[i].status;
        const float position = before[i].position;
        const ULONG at = ResumePosition(position);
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
        FlushMessages();
    }
    return true;
}

uint32_t HostSession::ResumePosition(float positionMs) {
    if (!(positionMs > 0.0f)) return 0;
    const double up = std::ceil(static_cast<double>(positionMs));
    return up >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(up);
}

bool HostSession::ReadTextureRow(int row, std::vector<uint8_t>* rgba, size_t index) {
    Bry_DX8_MediaTexture* channel = Channel(index);
    IDirect3DTexture9* texture = channel ? channel->GetTexture() : nullptr;
    return texture && display_->ReadTextureRow(texture, row, rgba);
}

bool HostSession::TextureSize(int* width, int* height, size_t index) {
    Bry_DX8_MediaTexture* channel = Channel(index);
    *width = 0;
    *height = 0;
    if (!channel || !channel->GetTexture()) return false;
    const D3DSURFACE_DESC desc = channel->GetTextureDescription(0);
    *width = static_cast<int>(desc.Width);
    *height = static_cast<int>(desc.Height);
    return desc.Width > 0 && desc.Height > 0;
}

bool HostSession::DescribeVideo(VideoDescription* description, size_t index) {
    Bry_DX8_MediaTexture* channel = Channel(index);
    *description = VideoDescription{};
    IDirect3DBaseTexture9* texture = channel ? channel->GetTexture() : nullptr;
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

int HostSession::BufferingPercent(size_t index) const {
    Bry_DX8_MediaTexture* channel = Channel(index);
    IDirect3DBaseTexture9* texture = channel ? channel->GetTexture() : nullptr;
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
