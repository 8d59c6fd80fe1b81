// One host session: the software Direct3D device, a host context, a project
// and one media texture channel made by the MediaTexture module, which is
// loaded at run time from the program's own directory.
//
// Implements: module loading (the host's loader), device and context set-up
// and teardown in a safe order, handing the command line's settings to the
// channel and opening the media, reading the channel's texture back, counting
// texture uploads, and forwarding the module's debug messages.
// Saves and loads the project (HostProject.cpp).
// Does not: run the frame loop (PlayLoop) or show anything.
//
// Threads: host thread only; every channel call is made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HostPlatform.h"
#include "Progress.h"

class Bry_DX8_MediaTexture;
class Zel_ChannelGroup;
class Zel_HostContext;
struct IDirect3DDevice9;

namespace vantor {

class HostSession {
public:
    // Receives each debug message of the module, formatted for a person.
    using MessageSink = std::function<void(const std::string&)>;

    HostSession();
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Loads the module, makes the device (on a window shown when `window`,
    // titled `title`), the context (base directory: `baseDir`, made when
    // missing; empty: the host's default), a project in the current directory
    // and the channel. False with *error when any of them fails.
    bool Start(const std::string& baseDir, bool window, const std::string& title, MessageSink sink,
               std::string* error);
    // Start without a window, at the base directory of `options`, the
    // module's messages going to `output`; when it fails, says why there
    // ("vantor: ...") and answers false.
    bool StartHeadless(const PlayOptions& options, ProgressReporter& output);

    // Hands the settings of `options` to the channel and opens options.media
    // (already resolved to what the channel is to open). `forPlay` false opens
    // without playing (info). False when the opening failed; the module has
    // reported why through its messages.
    bool OpenMedia(const PlayOptions& options, bool forPlay);
    // The two steps of an opening that save shares: the channel's media type
    // (and capture device) from options.mediaKind, then LoadTextureFromFile
    // with options.media ("__cap__" for a device). Returns what the loading
    // returned; the module's messages are not flushed.
    void SelectMediaKind(const PlayOptions& options);
    bool LoadMedia(const PlayOptions& options);

    // --- Projects (HostProject.cpp) ---
    // The project's directory: the channel resolves and stores names against it.
    void SetProjectDirectory(const std::string& directory);
    // Writes the project (the channel) to `file`, whose directory becomes the
    // project directory. False with *error when the file was not written, or
    // when the channel could not save everything (the file stands then).
    bool SaveProject(const std::string& file, std::string* error);
    // Replaces the project by the one in `file` and takes its first media
    // texture channel, which has opened its media while loading. False with
    // *error (the loader's message) when the file does not load or holds no
    // media texture channel.
    bool LoadProject(const std::string& file, std::string* error);
    // After LoadProject: plays (or pauses, seeks) as OpenMedia does for play.
    // False when the channel's media did not open.
    bool StartLoadedMedia(const PlayOptions& options);
    // What the loaded channel plays, as play's options name it (media, kind,
    // looping).
    void DescribeLoadedMedia(PlayOptions* options) const;

    // The channel's per-frame call: SetTexture(0), as a 3D host binds a texture
    // before drawing with it. Returns true when a new video frame was copied
    // into the texture during the call.
    bool BindTextureForFrame();

    // The channel's texture as pixels; false when there is none or it cannot be
    // read.
    bool ReadTexture(Picture* picture);
    // Row `row` of the channel's texture (counted from the top) as red, green,
    // blue, alpha bytes; false when there is no texture or no such row.
    bool ReadTextureRow(int row, std::vector<uint8_t>* rgba);
    // The texture's size; false without a texture.
    bool TextureSize(int* width, int* height);

    // What a host does when its device was lost: the channel gives up its
    // device objects, the device is reset, and the next bind brings the
    // channel's texture and media back. Playing goes on from where it was.
    // False with *error when the device could not be reset.
    bool ResetDevice(std::string* error);

    // What the module's graph received, as the channel attached it to its
    // texture: the video's own size and its nominal frames per second (0 when
    // the media type names no frame time). False when the texture carries no
    // description.
    struct VideoDescription {
        int width = 0;
        int height = 0;
        double framesPerSecond = 0.0;
    };
    bool DescribeVideo(VideoDescription* description);
    // How full the channel's network source's buffer is while the picture
    // waits for it (0 to 100, from the texture's MediaTextureStreamState);
    // -1 while it plays or when the module does not say.
    int BufferingPercent() const;

    Bry_DX8_MediaTexture* Channel() const { return channel_; }
    HostDisplay& Display() const { return *display_; }

    // Delivers the module's messages recorded since the last call to the sink.
    void FlushMessages();
    // True once after the channel reported that its network source was lost
    // and that it reconnects (one of the messages FlushMessages delivered).
    bool TakeSourceLost();

private:
    void Stop();

    MessageSink sink_;
    std::unique_ptr<Zel_HostContext> context_;
    Zel_HostContext* previousContext_ = nullptr;
    bool contextInstalled_ = false;
    std::unique_ptr<HostDisplay> display_;
    IDirect3DDevice9* device_ = nullptr;  // display_'s
    std::unique_ptr<Zel_ChannelGroup> project_;
    Bry_DX8_MediaTexture* channel_ = nullptr;  // owned by project_
    uint64_t lastUploadCount_ = 0;
    bool sourceLost_ = false;
};

}  // namespace vantor
