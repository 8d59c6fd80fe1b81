// One host session: the software Direct3D device, a host context, a project
// and its media texture channels (one to start with, more on demand) made by
// the MediaTexture module, which is loaded at run time from the program's own
// directory. The calls on a channel take its index, 0 (the first) unless said.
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
struct HostChannelModule;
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
    // Makes one more media texture channel in the project; its index is the
    // ChannelCount() before the call. False with *error when the module made none.
    bool AddChannel(std::string* error);
    size_t ChannelCount() const { return channels_.size(); }

    // Hands the settings of `options` to the channel and opens options.media
    // (already resolved to what the channel is to open). `forPlay` false opens
    // without playing (info). False when the opening failed; the module has
    // reported why through its messages.
    // `startNow` false (play only): opened but not started; StartOpenedMedia
    // starts it, so that several channels opened one after another start
    // together.
    bool OpenMedia(const PlayOptions& options, bool forPlay, size_t index = 0,
                   bool startNow = true);
    void StartOpenedMedia(const PlayOptions& options, size_t index = 0);
    // The two steps of an opening that save shares: the channel's media type
    // (and capture device) from options.mediaKind, then LoadTextureFromFile
    // with options.media ("__cap__" for a device). Returns what the loading
    // returned; the module's messages are not flushed.
    void SelectMediaKind(const PlayOptions& options, size_t index = 0);
    bool LoadMedia(const PlayOptions& options, size_t index = 0);

    // --- Projects (HostProject.cpp) ---
    // The project's directory: the channel resolves and stores names against it.
    void SetProjectDirectory(const std::string& directory);
    // Writes the project (the channel) to `file`, whose directory becomes the
    // project directory. False with *error when the file was not written, or
    // when the channel could not save everything (the file stands then).
    bool SaveProject(const std::string& file, std::string* error);
    // Replaces the project by the one in `file` and takes its media texture
    // channels, in the project's order, each of which has opened its media
    // while loading. False with *error (the loader's message) when the file
    // does not load or holds no media texture channel.
    bool LoadProject(const std::string& file, std::string* error);
    // After LoadProject: plays (or pauses, seeks) as OpenMedia does for play.
    // False when the channel's media did not open.
    bool StartLoadedMedia(const PlayOptions& options, size_t index = 0);
    // What the loaded channel plays, as play's options name it (media, kind,
    // looping).
    void DescribeLoadedMedia(PlayOptions* options, size_t index = 0) const;

    // The channel's per-frame call: SetTexture(0), as a 3D host binds a texture
    // before drawing with it. Returns true when a new video frame was copied
    // into the texture during the call.
    bool BindTextureForFrame(size_t index = 0);

    // The channel's texture as pixels; false when there is none or it cannot be
    // read.
    bool ReadTexture(Picture* picture, size_t index = 0);
    // Row `row` of the channel's texture (counted from the top) as red, green,
    // blue, alpha bytes; false when there is no texture or no such row.
    bool ReadTextureRow(int row, std::vector<uint8_t>* rgba, size_t index = 0);
    // The texture's size; false without a texture.
    bool TextureSize(int* width, int* height, size_t index = 0);

    // What a host does when its device was lost: every channel gives up its
    // device objects, the device is reset, and the next bind brings each
    // channel's texture and media back. Playing goes on from where it was.
    // False with *error when the device could not be reset.
    bool ResetDevice(std::string* error);
    // Where a picture that is to go on where it stood seeks to: the position
    // in whole milliseconds, rounded up. Cut down, it could fall into the
    // frame before the one on show (a frame that begins 0.7 ms into a
    // millisecond), which would then be shown again and leave the next frame
    // no time to be shown.
    static uint32_t ResumePosition(float positionMs);

    // What the module's graph received, as the channel attached it to its
    // texture: the video's own size and its nominal frames per second (0 when
    // the media type names no frame time). False when the texture carries no
    // description.
    struct VideoDescription {
        int width = 0;
        int height = 0;
        double framesPerSecond = 0.0;
    };
    bool DescribeVideo(VideoDescription* description, size_t index = 0);
    // How full the channel's network source's buffer is while the picture
    // waits for it (0 to 100, from the texture's MediaTextureStreamState);
    // -1 while it plays or when the module does not say.
    int BufferingPercent(size_t index = 0) const;

    // Null past the last channel.
    Bry_DX8_MediaTexture* Channel(size_t index = 0) const {
        return index < channels_.size() ? channels_[index] : nullptr;
    }
    HostDisplay& Display() const { return *display_; }

    // Why the channel's latest opening (or attempt to reconnect) failed, as
    // FailureReason words it: the platform's result code, its text and the
    // graph's detail. Empty when it did not fail with a code of the
    // platform's, or the module does not tell its result.
    std::string OpenFailureReason(size_t index = 0) const;
    // While the channel reconnects: why its last attempt failed (the code
    // and its text; the attempt's detail stays on its own thread). Empty
    // before an attempt has failed.
    std::string ReconnectFailureReason(size_t index = 0) const;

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
    // The channel's GetLastOpenResult, found by its exported name: the host
    // links nothing of the module. A const member function without
    // arguments is called as a function taking the object first, on the
    // x86-64 ABIs of both platforms.
    using LastOpenResultFn = int32_t (*)(const Bry_DX8_MediaTexture*);
    LastOpenResultFn lastOpenResult_ = nullptr;
    const HostChannelModule* module_ = nullptr;    // the loader's, for further channels
    std::vector<Bry_DX8_MediaTexture*> channels_;  // owned by project_
    bool sourceLost_ = false;
};

}  // namespace vantor
