#include "PlayLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "FrameClock.h"
#include "HostPlatform.h"
#include "HostSession.h"
#include "PngWriter.h"
#include "ProjectCommands.h"
#include "Progress.h"
#include "plugin/Bry_DX8_MediaTexture.h"

namespace vantor {
namespace {

using Clock = std::chrono::steady_clock;
using Channel = Bry_DX8_MediaTexture;

// The channel keeps its working path in 260 bytes, the terminator included.
constexpr size_t kChannelPathLimit = 259;
// A headless run that stops by itself gives up when no new frame comes for so long.
constexpr auto kStallLimit = std::chrono::seconds(10);
// A paused headless run ends once no new frame came for so long.
constexpr auto kSettleTime = std::chrono::milliseconds(300);
// Seek step of the arrow keys.
constexpr double kSeekStepMs = 5000.0;
// Rates that + and - step through.
constexpr float kRateSteps[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f, 4.0f};

// Set on an interrupt (Ctrl+C, a termination request); the loop ends at the
// next host frame so that the snapshot is still written and the channel is
// torn down in order.
std::atomic<bool> gInterrupted{false};

// The bundled clip: beside the program, else in the source tree it was built from.
std::string DefaultClipPath() {
    const std::string beside = JoinPath(ProgramDirectory(), "default-clip.mp4");
    if (FileReadable(beside)) return beside;
    const std::string source = JoinPath(VANTOR_SOURCE_DATA_DIR, "default-clip.mp4");
    if (FileReadable(source)) return source;
    return {};
}

// Turns MEDIA into what the channel opens: an absolute path for a file (the
// channel resolves names against the project directory, and the user meant
// the current one), the URL as given, nothing for a device. The channel cuts
// longer names, so a name that would be cut is refused here.
bool ResolveMedia(PlayOptions* options, std::string* error) {
    if (options->media.empty()) {
        options->media = DefaultClipPath();
        options->mediaKind = MediaKind::kFile;
        if (options->media.empty()) {
            *error = "the default clip (default-clip.mp4) is neither beside the program nor in " +
                     std::string(VANTOR_SOURCE_DATA_DIR);
            return false;
        }
    }
    if (options->mediaKind == MediaKind::kFile && !IsAbsolutePath(options->media)) {
        options->media = JoinPath(CurrentDirectory(), options->media);
    }
    if (options->mediaKind != MediaKind::kCapture && options->media.size() > kChannelPathLimit) {
        *error = "the name is " + std::to_string(options->media.size()) +
                 " characters long; the channel takes at most " +
                 std::to_string(kChannelPathLimit) + ": " + options->media;
        return false;
    }
    return true;
}

const char* StatusName(Channel::ePlayBackStatus status) {
    switch (status) {
        case Channel::ePlaying:
            return "playing";
        case Channel::ePaused:
            return "paused";
        default:
            return "stopped";
    }
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SavePicture(const Picture& picture, const std::string& path, std::string* error) {
    return WritePngRgba(path, picture.rgba.data(), picture.width, picture.height, picture.Pitch(),
                        error);
}

// Counts video frames the media position passed through while playing, less
// the frames uploaded, for the "dropped" figure. The module does not tell
// which frames its renderer let go, so this is an estimate: one frame may be
// in flight at any moment, and a discontinuity (seek, loop, reopening) starts
// a new run whose first frame is free.
class DropEstimator {
public:
    explicit DropEstimator(double videoFps) : fps_(videoFps) {}

    bool Known() const { return fps_ > 0.0; }

    // Called once per host frame after the bind.
    void OnFrame(double positionMs, bool playing, bool uploaded, bool discontinuity) {
        if (!Known()) return;
        if (discontinuity || !havePrevious_) {
            havePrevious_ = true;
            previousMs_ = positionMs;
            freeUpload_ = true;
        } else if (playing && positionMs > previousMs_) {
            passed_ += static_cast<int64_t>(std::floor(positionMs * fps_ / 1000.0)) -
                       static_cast<int64_t>(std::floor(previousMs_ * fps_ / 1000.0));
            previousMs_ = positionMs;
        } else {
            previousMs_ = positionMs;
        }
        if (uploaded) {
            if (freeUpload_) {
                freeUpload_ = false;
            } else {
                ++uploads_;
            }
        }
    }

    int64_t Dropped() const {
        if (!Known()) return -1;
        return std::max<int64_t>(0, passed_ - uploads_ - 1);
    }

private:
    double fps_;
    bool havePrevious_ = false;
    double previousMs_ = 0.0;
    bool freeUpload_ = true;
    int64_t passed_ = 0;
    int64_t uploads_ = 0;
};

// The frame number a picture carries in its top strip: 16 cells across the
// top sixteenth of the picture, a white cell for a set bit, the lowest bit
// at the left (bench/make-clips makes such clips), read from one row of the
// strip. -1 when the row holds no clean black and white.
int FrameMark(const std::vector<uint8_t>& row) {
    const size_t width = row.size() / 4;
    if (width < 16) return -1;
    int mark = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const uint8_t* texel = row.data() + (2 * bit + 1) * width / 32 * 4;
        const int luma = (texel[0] + 2 * texel[1] + texel[2]) / 4;
        if (luma > 160) {
            mark |= 1 << bit;
        } else if (luma > 96) {
            return -1;
        }
    }
    return mark;
}

// The step of kRateSteps above (`up`) or below `rate`; `rate` itself past
// the last step.
float NextRate(float rate, bool up) {
    float next = rate;
    for (float step : kRateSteps) {
        if (up && step > rate + 1e-3f) return step;
        if (!up && step < rate - 1e-3f) next = step;
    }
    return next;
}

struct PendingSnapshot {
    SnapshotAt at;
    bool written = false;
};

class PlayRun {
public:
    explicit PlayRun(const PlayOptions& options)
        : options_(options), progress_(stdout, stderr, StdoutIsTerminal(), options.quiet) {}

    int Run();

private:
    // How a run ends on its own when no --frames or --seconds says when.
    struct StopRules {
        bool endsWhenSettled = false;
        bool endsAtMediaEnd = false;
    };

    void Report(const std::string& text) { progress_.Message(text); }
    ProgressState State() const;
    void HandleWindowCommand(WindowCommand command, bool* quit, bool* discontinuity);
    bool TogglePause();
    void ReopenForSound(bool noSound);
    void UpdateTitle();

    // Before the loop; each false with exitStatus_ set and the reason reported.
    bool PrepareOptions();
    bool OpenUploadLog();
    bool StartSession();
    bool OpenChannelMedia();
    // The frame loop and the steps of one host frame.
    void Loop();
    bool HostFrame(StopRules rules);
    void CountFrame(bool uploadedNow, double position, Channel::ePlayBackStatus status,
                    Clock::time_point now);
    void LogUpload(double position);
    enum class ResetStep { kNotYet, kDone, kFailed };
    ResetStep ResetDeviceWhenDue(double position);
    void WriteDueSnapshots(bool uploadedNow, double position);
    void ShowInWindow(bool uploadedNow);
    bool TimeToStop(StopRules rules, Channel::ePlayBackStatus status, Clock::time_point now);
    // After the loop.
    void WriteFinalSnapshot();
    void PrintPixels();
    void ReportMissedSnapshots();

    PlayOptions options_;
    ProgressReporter progress_;
    HostSession session_;
    HostDisplay* display_ = nullptr;  // session_'s
    std::vector<PendingSnapshot> snapshots_;
    std::unique_ptr<FILE, int (*)(FILE*)> uploadLog_{nullptr, &std::fclose};
    uint64_t uploaded_ = 0;
    uint64_t loops_ = 0;
    // The channel reported its network source lost and has not played since.
    bool reconnecting_ = false;
    DropEstimator drops_{0.0};
    std::string lastTitle_;
    int exitStatus_ = kExitOk;
    // The last failure's text, for the final snapshot's message.
    std::string error_;
    // The bundled clip played headless is the first thing a new user runs:
    // leave a picture to look at even when none was asked for.
    bool implicitSnapshot_ = false;
    // `open`: the media is the project's, known once it is loaded.
    bool fromProject_ = false;

    // The frame loop's state.
    Picture picture_;
    bool windowShowedFrame_ = false;
    Clock::time_point startTime_;
    Clock::time_point lastUpload_;
    bool discontinuity_ = true;
    double previousPosition_ = 0.0;
    uint64_t hostFrames_ = 0;
    bool resetDone_ = false;
};

ProgressState PlayRun::State() const {
    Channel* channel = session_.Channel();
    ProgressState state;
    state.positionMs = channel->GetCurrentPosition();
    state.durationMs = channel->GetDuration();
    // A network source that went away: stopped, with its last picture, until
    // the channel has opened it again.
    state.status = reconnecting_ ? "reconnecting" : StatusName(channel->GetPlaybackStatus());
    state.uploaded = uploaded_;
    state.dropped = drops_.Dropped();
    state.rate = channel->GetPlaybackRate();
    state.looping = channel->GetIsLoopingEnabled();
    state.noSound = channel->GetIsNoSound();
    state.loops = loops_;
    if (!reconnecting_) state.bufferingPercent = session_.BufferingPercent();
    return state;
}

void PlayRun::UpdateTitle() {
    if (!display_->HasWindow()) return;
    const ProgressState state = State();
    char title[512];
    std::snprintf(title, sizeof title, "vantor - %s - %.1f / %.1f s %s",
                  BaseName(options_.media).c_str(), state.positionMs / 1000.0,
                  state.durationMs / 1000.0, state.status);
    if (lastTitle_ != title) {
        lastTitle_ = title;
        display_->SetTitle(title);
    }
}

// The sound setting rebuilds the graph (the channel reopens its media, and a
// reopened channel starts from its start position). The viewer expects the
// picture to go on where it was, paused or playing as before.
void PlayRun::ReopenForSound(bool noSound) {
    Channel* channel = session_.Channel();
    const Channel::ePlayBackStatus status = channel->GetPlaybackStatus();
    const float position = channel->GetCurrentPosition();
    channel->SetNoSound(noSound);
    session_.FlushMessages();
    if (!channel->GetIsRenderReady()) return;  // the reopening failed; its message is out
    const ULONG at = static_cast<ULONG>(std::max(0.0f, position));
    if (status == Channel::ePaused) {
        // The seek before the pause, so that the frame the pause brings is the
        // one at the position (the renderer keeps the first it is given until
        // the host takes it).
        channel->SeekToPosition(at);
        channel->PausePlayback();
        return;
    }
    if (status == Channel::ePlaying && channel->GetPlaybackStatus() != Channel::ePlaying) {
        channel->StartPlayback();
    }
    channel->SeekToPosition(at);
}

// Pauses a playing channel, else plays; true when playing starts (the
// picture then moves on from where it stood).
bool PlayRun::TogglePause() {
    Channel* channel = session_.Channel();
    if (channel->GetPlaybackStatus() == Channel::ePlaying) {
        channel->PausePlayback();
        return false;
    }
    if (channel->GetPlaybackStatus() == Channel::ePaused) {
        // A start plays from the start position; resume where the picture stands.
        const float position = channel->GetCurrentPosition();
        channel->StartPlayback();
        channel->SeekToPosition(static_cast<ULONG>(std::max(0.0f, position)));
        return true;
    }
    channel->StartPlayback();  // stopped (at the end): play again from the start
    return true;
}

void PlayRun::HandleWindowCommand(WindowCommand command, bool* quit, bool* discontinuity) {
    Channel* channel = session_.Channel();
    switch (command) {
        case WindowCommand::kQuit:
            *quit = true;
            break;
        case WindowCommand::kTogglePause:
            if (TogglePause()) *discontinuity = true;
            break;
        case WindowCommand::kSeekBack:
        case WindowCommand::kSeekForward: {
            const double step = command == WindowCommand::kSeekBack ? -kSeekStepMs : kSeekStepMs;
            const double target =
                std::clamp(channel->GetCurrentPosition() + step, 0.0,
                           std::max(0.0, static_cast<double>(channel->GetDuration())));
            channel->SeekToPosition(static_cast<ULONG>(target));
            *discontinuity = true;
            break;
        }
        case WindowCommand::kToggleLoop:
            channel->SetLoopingEnabled(!channel->GetIsLoopingEnabled());
            progress_.Note(channel->GetIsLoopingEnabled() ? "looping on" : "looping off");
            break;
        case WindowCommand::kToggleSound:
            ReopenForSound(!channel->GetIsNoSound());
            progress_.Note(channel->GetIsNoSound() ? "sound off" : "sound on");
            *discontinuity = true;
            break;
        case WindowCommand::kRateUp:
        case WindowCommand::kRateDown: {
            channel->SetPlaybackRate(
                NextRate(channel->GetPlaybackRate(), command == WindowCommand::kRateUp));
            char note[64];
            std::snprintf(note, sizeof note, "rate %.2fx", channel->GetPlaybackRate());
            progress_.Note(note);
            break;
        }
    }
}

bool PlayRun::PrepareOptions() {
    fromProject_ = !options_.project.empty();
    if (!fromProject_ && options_.media.empty() && !options_.window && !options_.snapshot) {
        options_.snapshot = JoinPath(ProgramDirectory(), "default-clip-snapshot.png");
        implicitSnapshot_ = true;
    }
    if (!fromProject_ && !ResolveMedia(&options_, &error_)) {
        Report("vantor: " + error_);
        exitStatus_ = kExitMediaFailed;
        return false;
    }
    for (const SnapshotAt& at : options_.snapshotsAt) snapshots_.push_back({at, false});
    ApplyVirtualCameras(options_);
    if (options_.mediaKind == MediaKind::kCapture &&
        !CheckCaptureIndex(options_.captureIndex, &error_)) {
        Report("vantor: " + error_);
        exitStatus_ = kExitMediaFailed;
        return false;
    }
    return OpenUploadLog();
}

bool PlayRun::OpenUploadLog() {
    if (!options_.uploadLog) return true;
    uploadLog_.reset(std::fopen(options_.uploadLog->c_str(), "w"));
    if (uploadLog_) return true;
    Report("vantor: cannot write the upload log " + *options_.uploadLog);
    exitStatus_ = kExitOutputFailed;
    return false;
}

bool PlayRun::StartSession() {
    // The window, when asked for, comes with the device: opening it takes a
    // while, and media that plays on load would run on unseen meanwhile.
    const std::string baseDir = options_.baseDir ? *options_.baseDir : std::string();
    if (!session_.Start(
            baseDir, options_.window,
            "vantor - " + BaseName(fromProject_ ? options_.project : options_.media),
            [this](const std::string& text) { Report(text); }, &error_)) {
        Report("vantor: " + error_);
        exitStatus_ = kExitMediaFailed;
        return false;
    }
    display_ = &session_.Display();
    if (!OpenChannelMedia()) {
        exitStatus_ = kExitMediaFailed;
        return false;
    }
    // The nominal frame rate, as the module's graph received it: the host
    // opens nothing of the media itself.
    HostSession::VideoDescription video;
    if (session_.DescribeVideo(&video)) drops_ = DropEstimator(video.framesPerSecond);
    int width = 0, height = 0;
    if (display_->HasWindow() && session_.TextureSize(&width, &height)) {
        display_->Resize(width, height);
    }
    return true;
}

bool PlayRun::OpenChannelMedia() {
    if (!fromProject_) {
        progress_.Note("vantor: playing " + options_.media);
        if (session_.OpenMedia(options_, /*forPlay=*/true)) return true;
        Report("vantor: " + options_.media + " did not open");
        return false;
    }
    // Loading opens the channel's media with the project's settings.
    progress_.Note("vantor: opening project " + options_.project);
    if (!session_.LoadProject(options_.project, &error_)) {
        Report("vantor: " + error_);
        return false;
    }
    session_.DescribeLoadedMedia(&options_);
    progress_.Note("vantor: playing " + options_.media);
    if (session_.StartLoadedMedia(options_)) return true;
    Report("vantor: the media of " + options_.project + " did not open");
    return false;
}

void PlayRun::Loop() {
    // With no --frames or --seconds the run decides for itself when it is over.
    const bool explicitStop = options_.frames.has_value() || options_.seconds.has_value();
    const bool endsByItself = !explicitStop && !options_.window && !options_.looping;
    StopRules rules;
    rules.endsWhenSettled = !explicitStop && !options_.window && options_.paused;
    rules.endsAtMediaEnd = endsByItself && !options_.paused;

    FrameClock clock(options_.fps);
    startTime_ = Clock::now();
    lastUpload_ = startTime_;
    previousPosition_ = session_.Channel()->GetCurrentPosition();
    for (;;) {
        clock.WaitForNextFrame();
        if (!HostFrame(rules)) break;
    }
}

// One host frame; false when the run is over.
bool PlayRun::HostFrame(StopRules rules) {
    const Clock::time_point now = Clock::now();
    bool quit = false;
    for (WindowCommand command : display_->PollCommands()) {
        HandleWindowCommand(command, &quit, &discontinuity_);
    }
    if (quit || gInterrupted.load()) return false;

    // The host's frame: bind the channel's texture, as before drawing with it.
    const bool uploadedNow = session_.BindTextureForFrame();
    ++hostFrames_;
    session_.FlushMessages();

    Channel* channel = session_.Channel();
    const double position = channel->GetCurrentPosition();
    const Channel::ePlayBackStatus status = channel->GetPlaybackStatus();
    CountFrame(uploadedNow, position, status, now);
    if (uploadedNow && uploadLog_) LogUpload(position);
    switch (ResetDeviceWhenDue(position)) {
        case ResetStep::kNotYet:
            break;
        case ResetStep::kDone:
            return true;
        case ResetStep::kFailed:
            return false;
    }
    WriteDueSnapshots(uploadedNow, position);
    if (display_->HasWindow()) ShowInWindow(uploadedNow);
    progress_.Update(State(), now);
    return !TimeToStop(rules, status, now);
}

void PlayRun::CountFrame(bool uploadedNow, double position, Channel::ePlayBackStatus status,
                         Clock::time_point now) {
    if (session_.TakeSourceLost()) reconnecting_ = true;
    if (status == Channel::ePlaying) reconnecting_ = false;
    // The position going back by itself while playing is a loop (the player
    // seeks to the start at the end of the range).
    if (!discontinuity_ && status == Channel::ePlaying && position + 1.0 < previousPosition_) {
        ++loops_;
        discontinuity_ = true;
    }
    if (uploadedNow) {
        ++uploaded_;
        lastUpload_ = now;
    }
    drops_.OnFrame(position, status == Channel::ePlaying, uploadedNow, discontinuity_);
    discontinuity_ = false;
    previousPosition_ = position;
}

void PlayRun::LogUpload(double position) {
    int width = 0, height = 0;
    std::vector<uint8_t> row;
    const int mark =
        session_.TextureSize(&width, &height) && session_.ReadTextureRow(height / 32, &row)
            ? FrameMark(row)
            : -1;
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    std::fprintf(uploadLog_.get(), "%.3f %.1f %d\n", ms, position, mark);
}

PlayRun::ResetStep PlayRun::ResetDeviceWhenDue(double position) {
    if (!options_.resetAtMs || resetDone_ || uploaded_ == 0 || !(position >= *options_.resetAtMs)) {
        return ResetStep::kNotYet;
    }
    resetDone_ = true;
    if (!session_.ResetDevice(&error_)) {
        Report("vantor: device reset at " + std::to_string(static_cast<long>(position)) +
               " ms failed: " + error_);
        exitStatus_ = kExitMediaFailed;
        return ResetStep::kFailed;
    }
    char note[128];
    std::snprintf(note, sizeof note, "device reset at %.0f ms; playing on from %.0f ms", position,
                  static_cast<double>(session_.Channel()->GetCurrentPosition()));
    progress_.Note(note);
    discontinuity_ = true;
    return ResetStep::kDone;
}

void PlayRun::WriteDueSnapshots(bool uploadedNow, double position) {
    // Read the texture back only when someone will look at it.
    bool needPicture = false;
    for (const PendingSnapshot& s : snapshots_) {
        if (!s.written && uploadedNow && position >= s.at.positionMs) needPicture = true;
    }
    if (!needPicture || !session_.ReadTexture(&picture_)) return;
    for (PendingSnapshot& s : snapshots_) {
        if (s.written || position < s.at.positionMs) continue;
        if (SavePicture(picture_, s.at.path, &error_)) {
            s.written = true;
            char note[512];
            std::snprintf(note, sizeof note, "snapshot at %.0f ms (position %.0f ms): %s",
                          s.at.positionMs, position, s.at.path.c_str());
            progress_.Note(note);
        } else {
            Report("vantor: " + error_);
            s.written = true;  // do not retry every frame
            exitStatus_ = kExitOutputFailed;
        }
    }
}

void PlayRun::ShowInWindow(bool uploadedNow) {
    display_->Present(session_.Channel()->GetTexture(), uploadedNow);
    UpdateTitle();
    if (!windowShowedFrame_ && uploaded_ > 0) {
        windowShowedFrame_ = true;
        progress_.Note("window: showing the video");
    }
}

bool PlayRun::TimeToStop(StopRules rules, Channel::ePlayBackStatus status, Clock::time_point now) {
    if (options_.frames && hostFrames_ >= *options_.frames) return true;
    if (options_.seconds &&
        std::chrono::duration<double>(now - startTime_).count() >= *options_.seconds) {
        return true;
    }
    // Paused, the picture has settled once no new frame came for a while: a
    // seek right after opening may deliver a frame of the old position first.
    if (rules.endsWhenSettled && uploaded_ > 0 && now - lastUpload_ >= kSettleTime) return true;
    if (rules.endsAtMediaEnd && status == Channel::eStopped && !reconnecting_) return true;
    if ((rules.endsWhenSettled || rules.endsAtMediaEnd) && now - lastUpload_ > kStallLimit) {
        Report(uploaded_ == 0 ? "vantor: no video frame arrived within 10 s"
                              : "vantor: playback stalled: no new frame for 10 s");
        exitStatus_ = kExitMediaFailed;
        return true;
    }
    return false;
}

void PlayRun::WriteFinalSnapshot() {
    if (!options_.snapshot) return;
    if (session_.ReadTexture(&picture_) && SavePicture(picture_, *options_.snapshot, &error_)) {
        progress_.Note("snapshot: " + *options_.snapshot);
        return;
    }
    Report("vantor: no snapshot written to " + *options_.snapshot +
           (error_.empty() ? std::string(": the channel has no texture") : ": " + error_));
    if (exitStatus_ == kExitOk && !implicitSnapshot_) exitStatus_ = kExitOutputFailed;
}

// The module's own read-out of its newest frame, for comparing with what the
// texture shows.
void PlayRun::PrintPixels() {
    for (const PixelAt& at : options_.pixels) {
        const D3DXVECTOR3 value = session_.Channel()->GetPixelValue(at.x, at.y);
        std::printf("pixel %d,%d: %ld %ld %ld\n", at.x, at.y, std::lround(value.x * 255.0f),
                    std::lround(value.y * 255.0f), std::lround(value.z * 255.0f));
    }
    std::fflush(stdout);
}

void PlayRun::ReportMissedSnapshots() {
    for (const PendingSnapshot& s : snapshots_) {
        if (s.written) continue;
        char text[512];
        std::snprintf(
            text, sizeof text,
            "vantor: no snapshot written to %s: no frame was uploaded at or after %.0f ms",
            s.at.path.c_str(), s.at.positionMs);
        Report(text);
        if (exitStatus_ == kExitOk) exitStatus_ = kExitOutputFailed;
    }
}

int PlayRun::Run() {
    if (!PrepareOptions() || !StartSession()) return exitStatus_;
    InstallInterruptHandlers(&gInterrupted);
    Loop();

    progress_.Finish(State());
    uploadLog_.reset();
    WriteFinalSnapshot();
    PrintPixels();
    ReportMissedSnapshots();
    if (uploaded_ == 0) {
        Report("vantor: no video frame was shown");
        exitStatus_ = kExitMediaFailed;
    }
    return exitStatus_;
}

}  // namespace

bool ResolvePlayMedia(PlayOptions* options, std::string* error) {
    return ResolveMedia(options, error);
}

int RunPlay(const PlayOptions& options) {
    PlayRun run(options);
    return run.Run();
}

int RunInfo(const PlayOptions& options) {
    if (IsProjectFile(options.media)) return RunProjectInfo(options);
    PlayOptions opts = options;
    ProgressReporter output(stdout, stderr, false, false);
    std::string error;
    if (!ResolveMedia(&opts, &error)) {
        output.Message("vantor: " + error);
        return kExitMediaFailed;
    }
    ApplyVirtualCameras(opts);
    HostSession session;
    if (!session.StartHeadless(opts, output)) return kExitMediaFailed;
    const bool opened = session.OpenMedia(opts, /*forPlay=*/false);
    int width = 0, height = 0;
    session.TextureSize(&width, &height);
    std::printf("media:    %s\n", opts.media.c_str());
    std::printf("opened:   %s\n", opened ? "yes" : "no");
    if (opened) {
        HostSession::VideoDescription video;
        const bool described = session.DescribeVideo(&video);
        // The video's own size; the texture's when it differs (a video larger
        // than the device's largest texture is shrunk to fit).
        if (described) {
            std::printf("size:     %d x %d\n", video.width, video.height);
        } else {
            std::printf("size:     %d x %d\n", width, height);
        }
        std::printf("texture:  %d x %d\n", width, height);
        // The module answers 0 for media whose length is not known (a live
        // source, a stream served without one).
        const float durationMs = session.Channel()->GetDuration();
        if (durationMs > 0.0f)
            std::printf("duration: %.3f s\n", durationMs / 1000.0);
        else
            std::printf("duration: unknown\n");
        if (video.framesPerSecond > 0.0) {
            std::printf("frames:   %.3f per second\n", video.framesPerSecond);
        }
    }
    std::fflush(stdout);
    return opened ? kExitOk : kExitMediaFailed;
}

}  // namespace vantor
