#include "HostSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <Vantor.h>
#include <d3d9.h>
#include <standin/d3d9_standin.h>
#include <standin/host_standin.h>

#include "plugin/Bry_DX8_MediaTexture.h"
#include "plugin/MediaTextureVideoInfo.h"

namespace vantor {
namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  if (!getcwd(buffer.data(), buffer.size())) return ".";
  return buffer.data();
}

// mkdir -p: the base directory may be new, with new parents.
bool MakeDirectories(const std::string& path, std::string* error) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot make the base directory " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "the base directory " + path + " is not a directory";
    return false;
  }
  return true;
}

std::string FormatMessage(const HostDebugRecord& record) {
  // The host log's own form: "vantor <source>: <text>[ <n>]".
  std::string line = "vantor " + record.source + ": " + record.text;
  if (record.has_number) line += " " + std::to_string(record.number);
  return line;
}

}  // namespace

std::string ProgramDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  std::string path(buffer.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

HostSession::HostSession() = default;

HostSession::~HostSession() { Stop(); }

bool HostSession::Start(const std::string& baseDir, MessageSink sink, std::string* error) {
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

  const std::string modulePath = ProgramDirectory() + "/MediaTexture.so";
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

  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d_) {
    *error = "cannot make the Direct3D object";
    return false;
  }
  D3DPRESENT_PARAMETERS present = {};
  present.BackBufferWidth = 640;
  present.BackBufferHeight = 480;
  present.BackBufferFormat = D3DFMT_A8R8G8B8;
  present.BackBufferCount = 1;
  present.SwapEffect = D3DSWAPEFFECT_DISCARD;
  present.Windowed = TRUE;
  const HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING, &present, &device_);
  if (FAILED(hr) || !device_) {
    char text[64];
    std::snprintf(text, sizeof text, "cannot make the Direct3D device (0x%08X)",
                  static_cast<unsigned>(hr));
    *error = text;
    device_ = nullptr;
    return false;
  }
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

void HostSession::Stop() {
  // Channels first (each tears its graph down), then the device they used,
  // then the context they were made with.
  project_.reset();
  channel_ = nullptr;
  if (context_) context_->SetDirect3dDevice(nullptr);
  if (device_) device_->Release();
  device_ = nullptr;
  if (d3d_) d3d_->Release();
  d3d_ = nullptr;
  if (contextInstalled_) {
    Zel_HostContext::SetCurrent(previousContext_);
    contextInstalled_ = false;
  }
  context_.reset();
  FlushMessages();
}

bool HostSession::OpenMedia(const PlayOptions& options, bool forPlay) {
  Bry_DX8_MediaTexture* channel = channel_;
  switch (options.mediaKind) {
    case MediaKind::kFile: channel->SetMediaType(Bry_DX8_MediaTexture::eMediaFile); break;
    case MediaKind::kUrl: channel->SetMediaType(Bry_DX8_MediaTexture::eMediaURL); break;
    case MediaKind::kCapture:
      channel->SetMediaType(Bry_DX8_MediaTexture::eMediaCapture);
      channel->SelectCaptureDeviceByIndex(static_cast<ULONG>(options.captureIndex));
      break;
  }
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

  char name[Bry_DX8_MediaTexture::kFileNameSize] = {};
  const std::string& text = options.mediaKind == MediaKind::kCapture ? std::string("__cap__")
                                                                      : options.media;
  std::strncpy(name, text.c_str(), sizeof name - 1);
  const bool opened = channel->LoadTextureFromFile(name);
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
  if (options.paused) {
    // Pausing brings the first frame to the renderer; stopped, none would come.
    channel->PausePlayback();
  }
  // Playing begins at the start position (the module seeks there); a pause
  // shows the frame where the graph stands, so a paused run with a start
  // goes there itself.
  if (options.seekMs) {
    channel->SeekToPosition(*options.seekMs);
  } else if (options.startMs && options.paused) {
    channel->SeekToPosition(static_cast<ULONG>(*options.startMs));
  }
  StandInD3D9DeviceStats stats = {};
  if (SUCCEEDED(StandInD3D9GetDeviceStats(device_, &stats))) {
    lastUploadCount_ = stats.SurfaceUpdates;
  }
  FlushMessages();
  return true;
}

bool HostSession::BindTextureForFrame() {
  channel_->SetTexture(0);
  // The channel copies a new frame into its texture with the device's
  // UpdateSurface, and only then: the device's count of surface copies tells
  // whether this bind uploaded one.
  StandInD3D9DeviceStats stats = {};
  if (FAILED(StandInD3D9GetDeviceStats(device_, &stats))) return false;
  const bool uploaded = stats.SurfaceUpdates != lastUploadCount_;
  lastUploadCount_ = stats.SurfaceUpdates;
  return uploaded;
}

bool HostSession::ReadTexture(Picture* picture) {
  if (!channel_) return false;
  IDirect3DTexture9* texture = channel_->GetTexture();
  if (!texture) return false;
  StandInTexturePixels pixels;
  if (!StandInReadTexturePixelsRGBA(texture, 0, &pixels)) return false;
  if (pixels.Width == 0 || pixels.Height == 0 ||
      pixels.Bytes.size() != static_cast<size_t>(pixels.Width) * pixels.Height * 4) {
    return false;
  }
  picture->width = static_cast<int>(pixels.Width);
  picture->height = static_cast<int>(pixels.Height);
  picture->rgba = std::move(pixels.Bytes);
  return true;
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
  DWORD size = 0;
  if (texture->GetPrivateData(GUID_MediaTextureVideoInfo, nullptr, &size) != D3DERR_MOREDATA ||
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
    description->framesPerSecond = 1e7 / static_cast<double>(info.llAvgTimePerFrame);
  }
  return true;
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
    if (sink_) sink_(FormatMessage(record));
  }
}

bool HostSession::TakeSourceLost() {
  const bool lost = sourceLost_;
  sourceLost_ = false;
  return lost;
}

}  // namespace vantor
