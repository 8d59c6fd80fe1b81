// The command line of `vantor`: what a person can ask the host to do.
//
// Parsing is kept apart from running so that it can be tested on its own and
// so that a bad option is refused before any module is loaded. Nothing here
// knows the module, Direct3D or SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

enum class Command {
    kHelp,     // `vantor --help`, `vantor help` or no command at all
    kPlay,     // `vantor play [MEDIA] [options]`
    kInfo,     // `vantor info MEDIA` or `vantor info PROJECT`
    kSave,     // `vantor save PROJECT MEDIA [options]`
    kOpen,     // `vantor open PROJECT [options]`
    kDevices,  // `vantor devices [options]`
};

// What MEDIA names, decided from its text alone.
enum class MediaKind {
    kFile,     // a local path
    kUrl,      // anything of the form scheme://...
    kCapture,  // device:N, the N-th video-capture device
};

struct SnapshotAt {
    double positionMs = 0.0;  // media position at which the texture is saved
    std::string path;         // PNG file to write
};

struct PixelAt {
    int x = 0;  // column from the left
    int y = 0;  // row from the top
};

struct PlayOptions {
    // MEDIA as given; empty when none was named (play then uses the bundled clip).
    std::string media;
    MediaKind mediaKind = MediaKind::kFile;
    int captureIndex = -1;  // for MediaKind::kCapture
    // play and save: the MEDIA named after the first, in order; each opens on
    // a channel of its own beside the first one's, with the same options.
    std::vector<std::string> moreMedia;

    bool looping = false;          // --loop / --no-loop; the host plays once unless told otherwise
    float rate = 1.0f;             // --rate
    std::optional<float> startMs;  // --start
    std::optional<float> endMs;    // --end
    bool noSound = false;          // --no-sound
    bool paused = false;           // --paused
    std::optional<uint32_t> seekMs;        // --seek
    double fps = 60.0;                     // --fps: the host's frame rate
    std::optional<uint64_t> frames;        // --frames: stop after this many host frames
    std::optional<double> seconds;         // --seconds: stop after this much wall-clock time
    std::optional<std::string> snapshot;   // --snapshot: the texture at the end
    std::vector<SnapshotAt> snapshotsAt;   // --snapshot-at, in the order given
    std::vector<PixelAt> pixels;           // --pixel: the module's pixel values at the end
    std::optional<double> resetAtMs;       // --reset-at: lose and reset the device there
    bool window = false;                   // --window
    std::optional<std::string> baseDir;    // --base-dir
    bool quiet = false;                    // --quiet
    std::optional<std::string> uploadLog;  // --upload-log: one line per frame uploaded
    std::optional<int> virtualCameras;     // --virtual-cameras (play, info, devices)
    bool tickStats = false;                // --tick-stats: the host thread's time per frame

    // save and open: the project file (PROJECT).
    std::string project;
    bool embed = true;  // save: --embed / --no-embed (the channel embeds by default)
};

struct ParsedCommandLine {
    Command command = Command::kHelp;
    bool help = false;    // --help after a command: show that command's help
    PlayOptions options;  // every command's (info uses media, base-dir, quiet and virtual
                          // cameras; devices the last two)
    std::string error;    // non-empty: the command line is wrong; the text says why
};

// Parses argv[1..argc-1]. Never exits and never prints.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Classifies MEDIA: device:N, scheme://..., or a file path. Sets kind and
// captureIndex; returns false (with *error) for a malformed device:N.
bool ClassifyMedia(const std::string& media, MediaKind* kind, int* captureIndex,
                   std::string* error);

// The file that an output option's FILE names for channel `index` when
// several play: FILE with "-N" before its extension ("shot.png" ->
// "shot-1.png", "shot" -> "shot-1", "a.d/shot" -> "a.d/shot-1").
std::string ChannelOutputName(const std::string& path, size_t index);

// Help texts, ending in a newline.
std::string GeneralHelp();
std::string PlayHelp();
std::string InfoHelp();
std::string DevicesHelp();
std::string SaveHelp();
std::string OpenHelp();

// Exit statuses of the program, also listed in the help.
enum ExitStatus : int {
    kExitOk = 0,
    kExitMediaFailed = 1,   // the media did not open, or no frame was ever shown, or the
                            // project was not saved or did not load
    kExitUsage = 2,         // the command line is wrong
    kExitOutputFailed = 3,  // played, but a requested snapshot was not written
};

}  // namespace vantor
