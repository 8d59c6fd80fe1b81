#include "ProjectCommands.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <Vantor.h>
#include <standin/host_standin.h>

#include "DeviceList.h"
#include "FailureText.h"
#include "HostPlatform.h"
#include "HostSession.h"
#include "PlayLoop.h"
#include "Progress.h"
#include "plugin/Bry_DX8_MediaTexture.h"

namespace vantor {
namespace {

// The first bytes of every project file.
constexpr unsigned char kProjectMagic[8] = {0x56, 0x4E, 0x54, 0x50, 0x52, 0x4F, 0x4A, 0x1A};

std::string AbsolutePath(const std::string& path) {
    if (IsAbsolutePath(path)) return path;
    return JoinPath(CurrentDirectory(), path);
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The next block of the current tag, at most `limit` bytes of it.
std::vector<unsigned char> Block(ZelFileLoader& loader, ULONG limit) {
    ULONG size = loader.GetSizeDataBlock(false);
    if (size > limit) size = limit;
    std::vector<unsigned char> bytes(size);
    loader.CopyTagDataToPointer(bytes.data(), size);
    return bytes;
}

// A text block as text: up to its NUL, control characters shown as '?'.
std::string Text(const std::vector<unsigned char>& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == 0) break;
        text += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    return text;
}

bool Flag(ZelFileLoader& loader, const char* tag, bool* value) {
    if (!loader.GetInfoIfTag(tag)) return false;
    const std::vector<unsigned char> b = Block(loader, 1);
    *value = !b.empty() && b[0] != 0;
    return true;
}

uint32_t Number(ZelFileLoader& loader) {
    const std::vector<unsigned char> b = Block(loader, 4);
    uint32_t v = 0;
    for (size_t i = 0; i < b.size(); ++i) v |= static_cast<uint32_t>(b[i]) << (8 * i);
    return v;
}

float Float(ZelFileLoader& loader) {
    const uint32_t bits = Number(loader);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string Position(float ms) {
    if (ms == -1.0f) return "unset";
    char text[64];
    std::snprintf(text, sizeof text, "%.0f ms", static_cast<double>(ms));
    return text;
}

void PrintMediaTexture(ZelFileLoader& loader, std::FILE* out) {
    auto line = [out](const char* label, const std::string& value) {
        std::fprintf(out, "  %-15s %s\n", label, value.c_str());
    };
    if (loader.GetInfoIfTag("MTMC")) {
        const int32_t kind = static_cast<int32_t>(Number(loader));
        const float start = Float(loader);
        const float end = Float(loader);
        const int32_t device = static_cast<int32_t>(Number(loader));
        line("kind:", kind == 0   ? "file"
                      : kind == 1 ? "capture device"
                      : kind == 2 ? "URL"
                                  : "unknown (" + std::to_string(kind) + ")");
        line("start:", Position(start));
        line("end:", Position(end));
        line("capture device:", device < 0 ? std::string("none") : std::to_string(device));
    } else {
        line("kind:", "not saved (a file)");
    }
    // The file keeps a name or URL whole (the channel needs it); it is shown
    // without the user name and password an URL may carry.
    if (loader.GetInfoIfTag("MTFN"))
        line("file name:", WithoutCredentials(Text(Block(loader, 1024))));
    if (loader.GetInfoIfTag("MTUR")) line("URL:", WithoutCredentials(Text(Block(loader, 1024))));
    bool value = false;
    if (Flag(loader, "MTNS", &value)) line("no sound:", YesNo(value));
    if (Flag(loader, "MTPL", &value)) line("play on load:", YesNo(value));
    if (Flag(loader, "MTLE", &value)) line("looping:", YesNo(value));
    if (Flag(loader, "MTEX", &value)) line("include media:", YesNo(value));
    if (loader.GetInfoIfTag("MTPR")) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.3g", static_cast<double>(Float(loader)));
        line("rate:", rate);
    }
    if (loader.GetInfoIfTag("MTMF")) {
        const ULONG size = loader.GetSizeDataBlock(false);
        line("embedded:", size ? "yes, " + std::to_string(size) + " bytes" : "no (empty block)");
    } else {
        line("embedded:", "no");
    }
}

}  // namespace

bool IsProjectFile(const std::string& path) {
    // Only a regular file is read: opening a FIFO without a writer would block
    // the host before the module has seen the name.
    if (!FileReadable(path)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[sizeof kProjectMagic] = {};
    const bool project = std::fread(head, 1, sizeof head, file) == sizeof head &&
                         std::memcmp(head, kProjectMagic, sizeof head) == 0;
    std::fclose(file);
    return project;
}

bool PrintProject(const std::string& path, std::FILE* out, std::string* error) {
    ZelFileLoader loader;
    if (!loader.OpenLoadFile(path.c_str())) {
        *error = path + ": " + loader.GetLastError();
        return false;
    }
    const int count = loader.GetChannelCount();
    std::fprintf(out, "project:  %s\n", path.c_str());
    std::fprintf(out, "channels: %d\n", count);
    for (int i = 0; i < count; ++i) {
        GUID type = {};
        loader.GetChannelTypeId(i, &type);
        loader.SelectChannel(i);
        std::string name = "(no name)";
        if (loader.GetInfoIfTag("ZLCH")) name = Text(Block(loader, 128));
        const bool media = IsEqualGUID(type, GUID_BryDX8MediaTextureType);
        std::fprintf(out, "channel %d: %s (%s)\n", i, name.c_str(),
                     media ? "media texture" : ("type " + HostGuidToString(type)).c_str());
        if (media) PrintMediaTexture(loader, out);
    }
    std::fflush(out);
    return true;
}

int RunProjectInfo(const PlayOptions& options) {
    std::string error;
    if (!PrintProject(options.media, stdout, &error)) {
        std::fprintf(stderr, "vantor: %s\n", error.c_str());
        return kExitMediaFailed;
    }
    return kExitOk;
}

namespace {

// Hands the settings of `options` to the session's channel `index` and opens
// options.media without playing it, as it is to be saved. False when it did
// not open.
bool OpenForSaving(HostSession* session, const PlayOptions& opts, size_t index) {
    Bry_DX8_MediaTexture* channel = session->Channel(index);
    session->SelectMediaKind(opts, index);
    channel->SetIncludeMediaFile(opts.embed);
    channel->SetLoopingEnabled(opts.looping);
    channel->SetPlaybackRate(opts.rate);
    if (opts.startMs) channel->SetStartPosition(*opts.startMs);
    if (opts.endMs) channel->SetEndPosition(*opts.endMs);
    channel->SetPlayLoad(!opts.paused);

    bool opened = session->LoadMedia(opts, index);
    // The sound setting reopens the media, so it goes last.
    if (opened && opts.noSound) {
        channel->SetNoSound(true);
        opened = channel->GetIsRenderReady();
    }
    // Saved settings come partly from the player: stopped, as a host saves.
    if (opened) channel->StopPlayback();
    session->FlushMessages();
    return opened;
}

}  // namespace

int RunSave(const PlayOptions& options) {
    PlayOptions opts = options;
    ProgressReporter output(stdout, stderr, false, opts.quiet);
    ApplyVirtualCameras(opts);
    std::string error;
    // One channel per MEDIA, in the order named, each with the same settings.
    std::vector<PlayOptions> channels{opts};
    for (const std::string& more : opts.moreMedia) {
        PlayOptions next = opts;
        next.media = more;
        ClassifyMedia(more, &next.mediaKind, &next.captureIndex, &error);
        channels.push_back(next);
    }
    for (PlayOptions& channel : channels) {
        channel.moreMedia.clear();
        if (!ResolvePlayMedia(&channel, &error)) {
            output.Message("vantor: " + error);
            return kExitMediaFailed;
        }
    }
    const std::string project = AbsolutePath(opts.project);
    HostSession session;
    if (!session.StartHeadless(opts, output)) return kExitMediaFailed;
    // The project's directory is where its names are stored relative to.
    session.SetProjectDirectory(DirectoryOf(project));

    // A project missing one of the channels asked for is not what was meant:
    // nothing is saved unless every one opened.
    for (size_t i = 0; i < channels.size(); ++i) {
        if (i >= session.ChannelCount() && !session.AddChannel(&error)) {
            output.Message("vantor: " + error);
            return kExitMediaFailed;
        }
        if (!OpenForSaving(&session, channels[i], i)) {
            output.Message(DidNotOpenLine(WithoutCredentials(channels[i].media),
                                          session.OpenFailureReason(i)) +
                           "; nothing saved");
            return kExitMediaFailed;
        }
    }

    const bool saved = session.SaveProject(project, &error);
    session.FlushMessages();
    if (!saved && !IsProjectFile(project)) {
        output.Message("vantor: " + error);
        return kExitMediaFailed;
    }
    if (!opts.quiet) {
        std::printf("saved %s%s\n", project.c_str(), saved ? "" : " (incomplete)");
        std::string printError;
        PrintProject(project, stdout, &printError);
    }
    if (!saved) {
        output.Message("vantor: " + error);
        return kExitMediaFailed;
    }
    return kExitOk;
}

}  // namespace vantor
