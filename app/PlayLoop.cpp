#include "PlayLoop.h"

#include "DisplayRotation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "FailureText.h"
#include "FrameClock.h"
#include "GridLayout.h"
#include "HostPlatform.h"
#include "HostSession.h"
#include "PngWriter.h"
#include "SnapshotWriter.h"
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

// One channel of the run: what it plays and what the frame loop keeps of it.
struct ChannelRun {
    PlayOptions options;  // the run's options with this channel's media
    bool failed = false;  // refused before opening (a name too long, no such device)
    bool open = false;    // its media opened; a channel that did not is left out
    std::optional<std::string> snapshot;  // --snapshot, named for this channel
    std::vector<PendingSnapshot> snapshots;
    uint64_t uploaded = 0;
    uint64_t loops = 0;
    // The channel reported its network source lost and has not played since.
    bool reconnecting = false;
    DropEstimator drops{0.0};
    Clock::time_point lastUpload;
    bool discontinuity = true;
    double previousPosition = 0.0;
    Channel::ePlayBackStatus status = Channel::eStopped;  // after this frame's bind
    bool stalled = false;  // reported as stalled; the run no longer waits for it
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
    // A message of the module: with several channels, "[N] " first when it
    // came from a call on channel N.
    void ReportModuleMessage(const std::string& text) {
        if (Several() && messageChannel_ >= 0) {
            Report("[" + std::to_string(messageChannel_) + "] " + text);
        } else {
            Report(text);
        }
    }
    bool Several() const { return channels_.size() > 1; }
    // The first channel whose media opened; the run has one once it started.
    size_t FirstOpen() const;
    ProgressState State(size_t index) const;
    std::vector<ProgressState> States() const;
    void HandleWindowCommand(WindowCommand command, bool* quit);
    void ApplyWindowCommand(size_t index, WindowCommand command, bool note);
    bool TogglePause(size_t index);
    void ReopenForSound(size_t index, bool noSound);
    void UpdateTitle();

    // Before the loop; each false with exitStatus_ set and the reason reported.
    bool PrepareOptions();
    bool PrepareChannel(ChannelRun* channel);
    bool OpenUploadLog();
    bool StartSession();
    bool OpenChannelMedia();
    bool OpenProjectChannels();
    void NameOutputs();
    void SizeWindow();
    // The frame loop and the steps of one host frame.
    void Loop();
    bool HostFrame(StopRules rules);
    void CountFrame(size_t index, bool uploadedNow, double position,
                    Channel::ePlayBackStatus status, Clock::time_point now);
    void LogUpload(size_t index, double position);
    enum class ResetStep { kNotYet, kDone, kFailed };
    ResetStep ResetDeviceWhenDue(double position);
    void WriteDueSnapshots(size_t index, bool uploadedNow, double position);
    // The snapshots the writer has finished (all of them: wait for it).
    void ReportSnapshots(bool wait);
    void ShowInWindow(bool uploadedNow);
    bool TimeToStop(StopRules rules, Clock::time_point now);
    bool ChannelDone(StopRules rules, size_t index, Clock::time_point now);
    // After the loop.
    void WriteFinalSnapshot(size_t index);
    void PrintPixels();
    void ReportMissedSnapshots();
    void ReportTicks();

    PlayOptions options_;
    ProgressReporter progress_;
    HostSession session_;
    HostDisplay* display_ = nullptr;  // session_'s
    // One per channel of the session, in its order.
    std::vector<ChannelRun> channels_;
    // The channel whose calls are being made, -1 for none in particular.
    int messageChannel_ = -1;
    std::unique_ptr<FILE, int (*)(FILE*)> uploadLog_{nullptr, &std::fclose};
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
    SnapshotWriter snapshotWriter_{&LowerThisThreadsPriority};
    bool windowShowedFrame_ = false;
    Clock::time_point startTime_;
    uint64_t hostFrames_ = 0;
    bool resetDone_ = false;
    // The host thread's work per frame (the wait for the frame not counted).
    Clock::duration tickTotal_{};
    Clock::duration tickLongest_{};
};

size_t PlayRun::FirstOpen() const {
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (channels_[i].open) return i;
    }
    return 0;
}

ProgressState PlayRun::State(size_t index) const {
    const ChannelRun& run = channels_[index];
    ProgressState state;
    state.uploaded = run.uploaded;
    state.dropped = run.drops.Dropped();
    if (!run.open) return state;  // stopped, nothing shown
    Channel* channel = session_.Channel(index);
    state.positionMs = channel->GetCurrentPosition();
    state.durationMs = channel->GetDuration();
    // A network source that went away: stopped, with its last picture, until
    // the channel has opened it again.
    state.status = run.reconnecting ? "reconnecting" : StatusName(channel->GetPlaybackStatus());
    if (run.reconnecting) state.reason = session_.ReconnectFailureReason(index);
    state.rate = channel->GetPlaybackRate();
    state.looping = channel->GetIsLoopingEnabled();
    state.noSound = channel->GetIsNoSound();
    state.loops = run.loops;
    if (!run.reconnecting) state.bufferingPercent = session_.BufferingPercent(index);
    return state;
}

std::vector<ProgressState> PlayRun::States() const {
    std::vector<ProgressState> states;
    for (size_t i = 0; i < channels_.size(); ++i) states.push_back(State(i));
    return states;
}

void PlayRun::UpdateTitle() {
    if (!display_->HasWindow()) return;
    const ProgressState state = State(FirstOpen());
    char title[512];
    if (Several()) {
        std::snprintf(title, sizeof title, "vantor - %zu channels - %.1f / %.1f s %s",
                      channels_.size(), state.positionMs / 1000.0, state.durationMs / 1000.0,
                      state.status);
    } else {
        std::snprintf(title, sizeof title, "vantor - %s - %.1f / %.1f s %s",
                      BaseName(WithoutCredentials(channels_[0].options.media)).c_str(),
                      state.positionMs / 1000.0, state.durationMs / 1000.0, state.status);
    }
    if (lastTitle_ != title) {
        lastTitle_ = title;
        display_->SetTitle(title);
    }
}

// The sound setting rebuilds the graph (the channel reopens its media, and a
// reopened channel starts from its start position). The viewer expects the
// picture to go on where it was, paused or playing as before.
void PlayRun::ReopenForSound(size_t index, bool noSound) {
    Channel* channel = session_.Channel(index);
    const Channel::ePlayBackStatus status = channel->GetPlaybackStatus();
    const float position = channel->GetCurrentPosition();
    channel->SetNoSound(noSound);
    session_.FlushMessages();
    if (!channel->GetIsRenderReady()) return;  // the reopening failed; its message is out
    const ULONG at = HostSession::ResumePosition(position);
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
bool PlayRun::TogglePause(size_t index) {
    Channel* channel = session_.Channel(index);
    if (channel->GetPlaybackStatus() == Channel::ePlaying) {
        channel->PausePlayback();
        return false;
    }
    if (channel->GetPlaybackStatus() == Channel::ePaused) {
        // A start plays from the start position; resume where the picture stands.
        const float position = channel->GetCurrentPosition();
        channel->StartPlayback();
        channel->SeekToPosition(HostSession::ResumePosition(position));
        return true;
    }
    channel->StartPlayback();  // stopped (at the end): play again from the start
    return true;
}

// Every channel follows the keys; the notes tell the first one's new state.
void PlayRun::HandleWindowCommand(WindowCommand command, bool* quit) {
    if (command == WindowCommand::kQuit) {
        *quit = true;
        return;
    }
    bool note = true;
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (!channels_[i].open) continue;
        ApplyWindowCommand(i, command, note);
        note = false;
    }
}

void PlayRun::ApplyWindowCommand(size_t index, WindowCommand command, bool note) {
    Channel* channel = session_.Channel(index);
    bool* discontinuity = &channels_[index].discontinuity;
    switch (command) {
        case WindowCommand::kQuit:
            break;
        case WindowCommand::kTogglePause:
            if (TogglePause(index)) *discontinuity = true;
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
            if (note) progress_.Note(channel->GetIsLoopingEnabled() ? "looping on" : "looping off");
            break;
        case WindowCommand::kToggleSound:
            ReopenForSound(index, !channel->GetIsNoSound());
            if (note) progress_.Note(channel->GetIsNoSound() ? "sound off" : "sound on");
            *discontinuity = true;
            break;
        case WindowCommand::kRateUp:
        case WindowCommand::kRateDown: {
            channel->SetPlaybackRate(
                NextRate(channel->GetPlaybackRate(), command == WindowCommand::kRateUp));
            char text[64];
            std::snprintf(text, sizeof text, "rate %.2fx", channel->GetPlaybackRate());
            if (note) progress_.Note(text);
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
    ApplyVirtualCameras(options_);
    if (!fromProject_) {
        // One channel per MEDIA, in the order named; the first is MEDIA itself.
        std::vector<std::string> media{options_.media};
        media.insert(media.end(), options_.moreMedia.begin(), options_.moreMedia.end());
        for (const std::string& name : media) {
            ChannelRun run;
            run.options = options_;
            run.options.moreMedia.clear();
            run.options.media = name;
            if (!name.empty()) {
                ClassifyMedia(name, &run.options.mediaKind, &run.options.captureIndex, &error_);
            }
            channels_.push_back(std::move(run));
        }
        size_t usable = 0;
        for (ChannelRun& run : channels_) {
            if (PrepareChannel(&run)) ++usable;
        }
        if (usable == 0) return false;
    }
    return OpenUploadLog();
}

// The channel's name resolved and its device checked; when either fails,
// says why and leaves the channel out.
bool PlayRun::PrepareChannel(ChannelRun* run) {
    if (ResolveMedia(&run->options, &error_) &&
        (run->options.mediaKind != MediaKind::kCapture ||
         CheckCaptureIndex(run->options.captureIndex, &error_))) {
        return true;
    }
    Report("vantor: " + error_);
    exitStatus_ = kExitMediaFailed;
    run->failed = true;
    return false;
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
    const std::string title = fromProject_ ? BaseName(options_.project)
                              : Several()
                                  ? std::to_string(channels_.size()) + " channels"
                                  : BaseName(WithoutCredentials(channels_[0].options.media));
    if (!session_.Start(
            baseDir, options_.window, "vantor - " + title,
            [this](const std::string& text) { ReportModuleMessage(text); }, &error_)) {
        Report("vantor: " + error_);
        exitStatus_ = kExitMediaFailed;
        return false;
    }
    display_ = &session_.Display();
    // A channel of its own for each further MEDIA, in the one project.
    while (!fromProject_ && session_.ChannelCount() < channels_.size()) {
        if (!session_.AddChannel(&error_)) {
            Report("vantor: " + error_);
            exitStatus_ = kExitMediaFailed;
            return false;
        }
    }
    if (!OpenChannelMedia()) {
        exitStatus_ = kExitMediaFailed;
        return false;
    }
    NameOutputs();
    // The nominal frame rate, as the module's graph received it: the host
    // opens nothing of the media itself.
    for (size_t i = 0; i < channels_.size(); ++i) {
        HostSession::VideoDescription video;
        if (channels_[i].open && session_.DescribeVideo(&video, i)) {
            channels_[i].drops = DropEstimator(video.framesPerSecond);
        }
    }
    SizeWindow();
    return true;
}

// Opens each channel's media; true when at least one opened. A channel that
// did not says so and is left out; the others play.
bool PlayRun::OpenChannelMedia() {
    if (fromProject_) return OpenProjectChannels();
    // Several channels open first and then start together: one that played
    // while the next ones opened would show a frame held from its start.
    size_t opened = 0;
    for (size_t i = 0; i < channels_.size(); ++i) {
        ChannelRun& run = channels_[i];
        if (run.failed) continue;
        progress_.Note("vantor: playing " + WithoutCredentials(run.options.media));
        messageChannel_ = static_cast<int>(i);
        const bool openedNow =
            session_.OpenMedia(run.options, /*forPlay=*/true, i, /*startNow=*/!Several());
        messageChannel_ = -1;
        if (openedNow) {
            run.open = true;
            ++opened;
            continue;
        }
        Report(
            DidNotOpenLine(WithoutCredentials(run.options.media), session_.OpenFailureReason(i)));
        exitStatus_ = kExitMediaFailed;
    }
    for (size_t i = 0; Several() && i < channels_.size(); ++i) {
        if (!channels_[i].open) continue;
        messageChannel_ = static_cast<int>(i);
        session_.StartOpenedMedia(channels_[i].options, i);
        messageChannel_ = -1;
    }
    return opened > 0;
}

bool PlayRun::OpenProjectChannels() {
    // Loading opens the channels' media with the project's settings.
    progress_.Note("vantor: opening project " + options_.project);
    if (!session_.LoadProject(options_.project, &error_)) {
        Report("vantor: " + error_);
        return false;
    }
    for (size_t i = 0; i < session_.ChannelCount(); ++i) {
        ChannelRun run;
        run.options = options_;
        session_.DescribeLoadedMedia(&run.options, i);
        channels_.push_back(std::move(run));
    }
    size_t opened = 0;
    for (size_t i = 0; i < channels_.size(); ++i) {
        ChannelRun& run = channels_[i];
        progress_.Note("vantor: playing " + WithoutCredentials(run.options.media));
        messageChannel_ = static_cast<int>(i);
        const bool started = session_.StartLoadedMedia(run.options, i);
        messageChannel_ = -1;
        if (started) {
            run.open = true;
            ++opened;
            continue;
        }
        if (Several()) {
            Report(DidNotOpenLine("channel " + std::to_string(i) + " of " + options_.project +
                                      " (" + WithoutCredentials(run.options.media) + ")",
                                  session_.OpenFailureReason(i)));
        } else {
            Report(
                DidNotOpenLine("the media of " + options_.project, session_.OpenFailureReason(i)));
        }
        exitStatus_ = kExitMediaFailed;
    }
    return opened > 0;
}

// The snapshots each channel writes: the files named, or with several
// channels those files with the channel's number before the extension.
void PlayRun::NameOutputs() {
    for (size_t i = 0; i < channels_.size(); ++i) {
        ChannelRun& run = channels_[i];
        if (options_.snapshot) {
            run.snapshot =
                Several() ? ChannelOutputName(*options_.snapshot, i) : *options_.snapshot;
        }
        for (SnapshotAt at : options_.snapshotsAt) {
            if (Several()) at.path = ChannelOutputName(at.path, i);
            run.snapshots.push_back({at, false});
        }
    }
}

// The window at the video's size; with several channels, a grid of cells at
// the first one's size, made smaller to fit a common screen.
void PlayRun::SizeWindow() {
    int width = 0, height = 0;
    if (!display_->HasWindow() || !session_.TextureSize(&width, &height, FirstOpen())) return;
    if (Several()) {
        width *= GridColumns(channels_.size());
        height *= GridRows(channels_.size());
        const double scale = std::min({1.0, 1920.0 / width, 1080.0 / height});
        width = std::max(1, static_cast<int>(width * scale));
        height = std::max(1, static_cast<int>(height * scale));
    }
    display_->Resize(width, height);
}

void PlayRun::Loop() {
    // With no --frames or --seconds the run decides for itself when it is over.
    bool looping = false;
    for (const ChannelRun& run : channels_) looping = looping || (run.open && run.options.looping);
    const bool explicitStop = options_.frames.has_value() || options_.seconds.has_value();
    const bool endsByItself = !explicitStop && !options_.window && !looping;
    StopRules rules;
    rules.endsWhenSettled = !explicitStop && !options_.window && options_.paused;
    rules.endsAtMediaEnd = endsByItself && !options_.paused;

    // A buffer for the first snapshot's read-back, made ready off this thread.
    for (size_t i = 0; i < channels_.size(); ++i) {
        int width = 0, height = 0;
        if (channels_[i].open && !channels_[i].snapshots.empty() &&
            session_.TextureSize(&width, &height, i)) {
            snapshotWriter_.Reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
            break;
        }
    }

    FrameClock clock(options_.fps);
    startTime_ = Clock::now();
    for (size_t i = 0; i < channels_.size(); ++i) {
        channels_[i].lastUpload = startTime_;
        if (channels_[i].open) {
            channels_[i].previousPosition = session_.Channel(i)->GetCurrentPosition();
        }
    }
    for (;;) {
        clock.WaitForNextFrame();
        const Clock::time_point begin = Clock::now();
        const bool goOn = HostFrame(rules);
        const Clock::duration tick = Clock::now() - begin;
        tickTotal_ += tick;
        tickLongest_ = std::max(tickLongest_, tick);
        if (!goOn) break;
    }
}

// One host frame; false when the run is over.
bool PlayRun::HostFrame(StopRules rules) {
    const Clock::time_point now = Clock::now();
    bool quit = false;
    for (WindowCommand command : display_->PollCommands()) HandleWindowCommand(command, &quit);
    if (quit || gInterrupted.load()) return false;

    // The host's frame: bind each channel's texture, as before drawing with it.
    std::vector<bool> uploaded(channels_.size(), false);
    ++hostFrames_;
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (!channels_[i].open) continue;
        messageChannel_ = static_cast<int>(i);
        uploaded[i] = session_.BindTextureForFrame(i);
        session_.FlushMessages();
        messageChannel_ = -1;
        Channel* channel = session_.Channel(i);
        const double position = channel->GetCurrentPosition();
        CountFrame(i, uploaded[i], position, channel->GetPlaybackStatus(), now);
        if (uploaded[i] && uploadLog_) LogUpload(i, position);
    }
    switch (ResetDeviceWhenDue(session_.Channel(FirstOpen())->GetCurrentPosition())) {
        case ResetStep::kNotYet:
            break;
        case ResetStep::kDone:
            return true;
        case ResetStep::kFailed:
            return false;
    }
    bool anyUploaded = false;
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (!channels_[i].open) continue;
        WriteDueSnapshots(i, uploaded[i], channels_[i].previousPosition);
        anyUploaded = anyUploaded || uploaded[i];
    }
    ReportSnapshots(/*wait=*/false);
    if (display_->HasWindow()) ShowInWindow(anyUploaded);
    if (Several()) {
        if (progress_.WouldShow(now)) progress_.Update(States(), now);
    } else {
        progress_.Update(State(0), now);
    }
    return !TimeToStop(rules, now);
}

void PlayRun::CountFrame(size_t index, bool uploadedNow, double position,
                         Channel::ePlayBackStatus status, Clock::time_point now) {
    ChannelRun& run = channels_[index];
    if (session_.TakeSourceLost()) run.reconnecting = true;
    if (status == Channel::ePlaying) run.reconnecting = false;
    // The position going back by itself while playing is a loop (the player
    // seeks to the start at the end of the range).
    if (!run.discontinuity && status == Channel::ePlaying &&
        position + 1.0 < run.previousPosition) {
        ++run.loops;
        run.discontinuity = true;
    }
    if (uploadedNow) {
        ++run.uploaded;
        run.lastUpload = now;
    }
    run.drops.OnFrame(position, status == Channel::ePlaying, uploadedNow, run.discontinuity);
    run.discontinuity = false;
    run.previousPosition = position;
    run.status = status;
}

// With several channels, each line ends in the channel's number.
void PlayRun::LogUpload(size_t index, double position) {
    int width = 0, height = 0;
    std::vector<uint8_t> row;
    const int mark = session_.TextureSize(&width, &height, index) &&
                             session_.ReadTextureRow(height / 32, &row, index)
                         ? FrameMark(row)
                         : -1;
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    if (Several()) {
        std::fprintf(uploadLog_.get(), "%.3f %.1f %d %zu\n", ms, position, mark, index);
    } else {
        std::fprintf(uploadLog_.get(), "%.3f %.1f %d\n", ms, position, mark);
    }
}

// Due once the first channel has shown a frame and reached the position; the
// device is every channel's, so all of them go through the reset.
PlayRun::ResetStep PlayRun::ResetDeviceWhenDue(double position) {
    if (!options_.resetAtMs || resetDone_ || channels_[FirstOpen()].uploaded == 0 ||
        !(position >= *options_.resetAtMs)) {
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
                  static_cast<double>(session_.Channel(FirstOpen())->GetCurrentPosition()));
    progress_.Note(note);
    for (ChannelRun& run : channels_) run.discontinuity = true;
    return ResetStep::kDone;
}

void PlayRun::WriteDueSnapshots(size_t index, bool uploadedNow, double position) {
    std::vector<PendingSnapshot>& snapshots = channels_[index].snapshots;
    // Read the texture back only when someone will look at it.
    bool needPicture = false;
    for (const PendingSnapshot& s : snapshots) {
        if (!s.written && uploadedNow && position >= s.at.positionMs) needPicture = true;
    }
    if (!needPicture) return;
    Picture picture = snapshotWriter_.TakeSpare();
    if (!session_.ReadTexture(&picture, index)) return;
    // The file is written off the frame loop; each snapshot is taken once,
    // whether or not its file can be written.
    std::vector<SnapshotWriter::Job> jobs;
    for (PendingSnapshot& s : snapshots) {
        if (s.written || position < s.at.positionMs) continue;
        s.written = true;
        char note[512];
        std::snprintf(note, sizeof note, "snapshot at %.0f ms (position %.0f ms): %s",
                      s.at.positionMs, position, s.at.path.c_str());
        jobs.push_back({s.at.path, note});
    }
    snapshotWriter_.Write(std::move(picture), std::move(jobs));
}

void PlayRun::ReportSnapshots(bool wait) {
    for (const SnapshotWriter::Outcome& outcome :
         wait ? snapshotWriter_.Finish() : snapshotWriter_.TakeFinished()) {
        if (outcome.written) {
            progress_.Note(outcome.job.note);
        } else {
            Report("vantor: " + outcome.error);
            exitStatus_ = kExitOutputFailed;
        }
    }
}

void PlayRun::ShowInWindow(bool uploadedNow) {
    if (Several()) {
        std::vector<IDirect3DTexture9*> textures;
        for (size_t i = 0; i < channels_.size(); ++i) {
            textures.push_back(channels_[i].open ? session_.Channel(i)->GetTexture() : nullptr);
        }
        display_->PresentGrid(textures, uploadedNow);
    } else {
        display_->Present(session_.Channel()->GetTexture(), uploadedNow);
    }
    UpdateTitle();
    if (!windowShowedFrame_ && uploadedNow) {
        windowShowedFrame_ = true;
        progress_.Note("window: showing the video");
    }
}

bool PlayRun::TimeToStop(StopRules rules, Clock::time_point now) {
    if (options_.frames && hostFrames_ >= *options_.frames) return true;
    if (options_.seconds &&
        std::chrono::duration<double>(now - startTime_).count() >= *options_.seconds) {
        return true;
    }
    if (!rules.endsWhenSettled && !rules.endsAtMediaEnd) return false;
    // Over once every channel is.
    bool over = true;
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (channels_[i].open && !ChannelDone(rules, i, now)) over = false;
    }
    return over;
}

bool PlayRun::ChannelDone(StopRules rules, size_t index, Clock::time_point now) {
    ChannelRun& run = channels_[index];
    if (run.stalled) return true;
    // Paused, the picture has settled once no new frame came for a while: a
    // seek right after opening may deliver a frame of the old position first.
    if (rules.endsWhenSettled && run.uploaded > 0 && now - run.lastUpload >= kSettleTime) {
        return true;
    }
    if (rules.endsAtMediaEnd && run.status == Channel::eStopped && !run.reconnecting) return true;
    if (now - run.lastUpload > kStallLimit) {
        const std::string what =
            Several() ? WithoutCredentials(run.options.media) + ": " : std::string();
        Report("vantor: " + what +
               (run.uploaded == 0 ? "no video frame arrived within 10 s"
                                  : "playback stalled: no new frame for 10 s"));
        exitStatus_ = kExitMediaFailed;
        run.stalled = true;
        return true;
    }
    return false;
}

void PlayRun::WriteFinalSnapshot(size_t index) {
    const ChannelRun& run = channels_[index];
    if (!run.snapshot) return;
    if (!run.open) {
        Report("vantor: no snapshot written to " + *run.snapshot + ": its media did not open");
        return;
    }
    if (session_.ReadTexture(&picture_, index) && SavePicture(picture_, *run.snapshot, &error_)) {
        progress_.Note("snapshot: " + *run.snapshot);
        return;
    }
    Report("vantor: no snapshot written to " + *run.snapshot +
           (error_.empty() ? std::string(": the channel has no texture") : ": " + error_));
    if (exitStatus_ == kExitOk && !implicitSnapshot_) exitStatus_ = kExitOutputFailed;
}

// The module's own read-out of its newest frame, for comparing with what the
// texture shows; with several channels, each line begins with the channel's
// number.
void PlayRun::PrintPixels() {
    for (size_t i = 0; i < channels_.size(); ++i) {
        if (!channels_[i].open) continue;
        const std::string prefix = Several() ? "[" + std::to_string(i) + "] " : std::string();
        for (const PixelAt& at : options_.pixels) {
            const D3DXVECTOR3 value = session_.Channel(i)->GetPixelValue(at.x, at.y);
            std::printf("%spixel %d,%d: %ld %ld %ld\n", prefix.c_str(), at.x, at.y,
                        std::lround(value.x * 255.0f), std::lround(value.y * 255.0f),
                        std::lround(value.z * 255.0f));
        }
    }
    std::fflush(stdout);
}

void PlayRun::ReportMissedSnapshots() {
    for (const ChannelRun& run : channels_) {
        for (const PendingSnapshot& s : run.snapshots) {
            if (s.written) continue;
            if (!run.open) {
                Report("vantor: no snapshot written to " + s.at.path + ": its media did not open");
                continue;
            }
            char text[512];
            std::snprintf(
                text, sizeof text,
                "vantor: no snapshot written to %s: no frame was uploaded at or after %.0f ms",
                s.at.path.c_str(), s.at.positionMs);
            Report(text);
            if (exitStatus_ == kExitOk) exitStatus_ = kExitOutputFailed;
        }
    }
}

// --tick-stats: how long the host's thread worked on each frame (binding
// every channel, snapshots, the window, progress), the wait for the next
// frame not counted.
void PlayRun::ReportTicks() {
    if (!options_.tickStats) return;
    using Ms = std::chrono::duration<double, std::milli>;
    const double mean =
        hostFrames_ ? Ms(tickTotal_).count() / static_cast<double>(hostFrames_) : 0.0;
    std::printf("host ticks: %llu  mean %.3f ms  longest %.3f ms\n",
                static_cast<unsigned long long>(hostFrames_), mean, Ms(tickLongest_).count());
    std::fflush(stdout);
}

int PlayRun::Run() {
    if (!PrepareOptions() || !StartSession()) return exitStatus_;
    InstallInterruptHandlers(&gInterrupted);
    Loop();

    if (Several()) {
        progress_.Finish(States());
    } else {
        progress_.Finish(State(0));
    }
    uploadLog_.reset();
    ReportSnapshots(/*wait=*/true);
    for (size_t i = 0; i < channels_.size(); ++i) WriteFinalSnapshot(i);
    PrintPixels();
    ReportMissedSnapshots();
    ReportTicks();
    for (const ChannelRun& run : channels_) {
        if (!run.open || run.uploaded > 0) continue;
        Report(Several() ? "vantor: " + WithoutCredentials(run.options.media) +
                               ": no video frame was shown"
                         : "vantor: no video frame was shown");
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
    std::printf("media:    %s\n", WithoutCredentials(opts.media).c_str());
    std::printf("opened:   %s\n", opened ? "yes" : "no");
    if (!opened) {
        const std::string reason = session.OpenFailureReason();
        if (!reason.empty()) std::printf("reason:   %s\n", reason.c_str());
    }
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
        // The picture is shown as stored on both platforms.
        if (opts.mediaKind == MediaKind::kFile) {
            if (const std::optional<int> turn = ReadDisplayRotation(opts.media))
                std::printf("rotation: %d (not applied)\n", *turn);
        }
    }
    std::fflush(stdout);
    return opened ? kExitOk : kExitMediaFailed;
}

}  // namespace vantor
