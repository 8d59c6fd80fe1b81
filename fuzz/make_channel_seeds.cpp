// Writes the seed inputs of fuzz_project_channel: projects saved by the real
// media texture channel (MediaTexture.so), one kind of channel each, with a
// small embedded file where the channel embeds.
//   make_channel_seeds <output dir>
#include <Vantor.h>
#include <objbase.h>
#include <standin/host_standin.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plugin/Bry_DX8_MediaTexture.h"

namespace {

namespace fs = std::filesystem;
using Channel = Bry_DX8_MediaTexture;

// Writes one project file with a record per channel, in the vector's order. The channels are only
// borrowed, so one can go into several files.
bool Save(const fs::path& file, const std::vector<Channel*>& channels) {
    ZelFileSaver saver;
    if (!saver.OpenSaveFile(file.c_str(), true)) return false;
    for (Channel* c : channels) {
        saver.BeginChannelRecord(GUID_BryDX8MediaTextureType);
        c->SaveChannel(saver);
    }
    return saver.CloseSaveFile();
}

// Fills the channel's own name buffers in place through its getters: the full path in one, the
// bare name, here "clip.bin", in the other.
void PointAt(Channel& c, const fs::path& media) {
    std::strcpy(c.GetFileName(), media.c_str());
    std::strcpy(c.GetTruncatedFileName(), media.filename().c_str());
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when the clip cannot be opened or a seed fails, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_channel_seeds <output dir>\n");
        return 2;
    }
    CoInitialize(nullptr);
    HostSetDebugLogToStderr(false);
    const fs::path out = argv[1];
    // Lies inside the output directory, which is also the project path set below, so the clip has
    // a path relative to the project.
    const fs::path media = out / ".media";
    fs::create_directories(media);
    {
        std::FILE* f = std::fopen((media / "clip.bin").c_str(), "wb");
        if (!f) return 1;
        // Gives 7, 174, 85 and so on; as 167 is odd, each run of 256 bytes holds every value once.
        for (int i = 0; i < 3000; ++i) std::fputc((i * 167 + 7) & 0xFF, f);
        std::fclose(f);
    }
    bool ok = true;

    Channel url;
    url.SetMediaType(Channel::eMediaURL);
    std::strcpy(url.GetMediaURL(), "http://127.0.0.1:8080/clip.mkv");
    url.SetPlaybackRate(1.5f);
    url.SetStartPosition(250.0f);
    url.SetEndPosition(1750.0f);
    // Save stands left of &&, so a failed seed does not keep the later ones from being written.
    ok = Save(out / "url.vntp", {&url}) && ok;

    Channel embedded;
    PointAt(embedded, media / "clip.bin");
    embedded.SetLoopingEnabled(false);
    ok = Save(out / "embedded.vntp", {&embedded}) && ok;

    // Not embedded, in a project: the name is stored relative to it.
    Zel_ChannelGroup group;
    group.SetProjectPath(out.c_str());
    auto* relative = new Channel;
    group.AddChannel(relative);
    PointAt(*relative, media / "clip.bin");
    relative->SetIncludeMediaFile(false);
    ok = Save(out / "relative.vntp", {relative}) && ok;

    Channel capture;
    capture.SetMediaType(Channel::eMediaCapture);
    capture.SelectCaptureDeviceByIndex(1);
    ok = Save(out / "capture.vntp", {&capture}) && ok;

    // Two channels embedding under one name.
    Channel second;
    PointAt(second, media / "clip.bin");
    second.SetNoSound(true);
    // The first channel is saved a second time here, unchanged, so both records carry the name
    // "clip.bin".
    ok = Save(out / "two-channels.vntp", {&embedded, &second}) && ok;

    // Comes after the last Save, so the clip exists while any channel naming it is saved.
    fs::remove_all(media);
    if (!ok) std::fprintf(stderr, "make_channel_seeds: a seed was not written\n");
    return ok ? 0 : 1;
}
