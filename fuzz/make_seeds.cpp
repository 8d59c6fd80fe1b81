// Writes the seed inputs of the fuzz targets into the two corpus folders:
//   make_seeds <project_loader dir> <texture_renderer dir>
// Project files come from the real writer (ZelFileSaver); each seed starts
// with the 9 option bytes fuzz_project_loader reads first. The renderer seeds
// are operation lists over a 2x2 RGB24 type (see fuzz_texture_renderer.cpp).
#include <Vantor.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::string& path, Bytes* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int c;
    while ((c = std::fgetc(f)) != EOF) out->push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A project file written by ZelFileSaver through `fill`, prefixed with the
// loader target's option bytes.
template <typename Fill>
bool ProjectSeed(const std::string& dir, const char* name, uint8_t flags, const char tags[8],
                 Fill fill) {
    const std::string tmp = dir + "/." + name + ".tmp";
    {
        ZelFileSaver saver;
        if (!saver.OpenSaveFile(tmp.c_str(), true)) return false;
        fill(saver);
        if (!saver.CloseSaveFile()) return false;
    }
    Bytes file;
    if (!ReadFile(tmp, &file)) return false;
    std::remove(tmp.c_str());
    Bytes seed{flags};
    seed.insert(seed.end(), tags, tags + 8);
    seed.insert(seed.end(), file.begin(), file.end());
    return WriteFile(dir + "/" + name, seed);
}

void Put16(Bytes* b, uint16_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

// A media type operand: Video / RGB24 / VideoInfo, a VIDEOINFOHEADER block.
void TypeRgb24(Bytes* b, int16_t width, int16_t height) {
    b->insert(b->end(), {0, 0, 0});
    Put16(b, 0x8000 | 88);  // sizeof(VIDEOINFOHEADER)
    Put16(b, static_cast<uint16_t>(width));
    Put16(b, static_cast<uint16_t>(height));
    b->push_back(24);
}

void Deliver(Bytes* b, uint8_t flags, uint32_t length, uint8_t fill) {
    b->push_back(4);
    b->push_back(flags);
    b->insert(b->end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length >> 16)});
    b->push_back(fill);
}

void Pixel(Bytes* b, int32_t x, int32_t y) {
    b->push_back(7);
    for (int32_t v : {x, y})
        for (int i = 0; i < 4; ++i)
            b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <project_loader dir> <texture_renderer dir>\n");
        return 2;
    }
    const std::string loaderDir = argv[1];
    const std::string rendererDir = argv[2];
    bool ok = true;

    // A base channel and a float value channel, as the host saves them.
    ok &= ProjectSeed(loaderDir, "two_channels", 0, "ZLCHZFLV", [](ZelFileSaver& s) {
        s.BeginChannelRecord(GUID_ZelChannelType);
        s.SaveTag("ZLCH");
        const char name[] = "Channel 1";
        s.SaveBlockSize(sizeof name);
        s.SaveDataToFile(name, sizeof name);
        s.EndChannelRecord();
        s.BeginChannelRecord(GUID_ZelFloatValueChannelType);
        s.SaveTag("ZLCH");
        const char name2[] = "Value";
        s.SaveBlockSize(sizeof name2);
        s.SaveDataToFile(name2, sizeof name2);
        s.SaveTag("ZFLV");
        const float value = 0.5f;
        s.SaveBlockSize(sizeof value);
        s.SaveDataToFile(&value, sizeof value);
        s.EndChannelRecord();
    });
    // One tag with several blocks, an empty one among them, read from a file
    // with a bounded copy of 7 bytes.
    ok &= ProjectSeed(loaderDir, "blocks", 1 | (2 << 1), "TEXTA\0\0\0", [](ZelFileSaver& s) {
        s.BeginChannelRecord(GUID_ZelChannelType);
        s.SaveTag("TEXT");
        const char a[] = "first block of text";
        s.SaveBlockSize(sizeof a);
        s.SaveDataToFile(a, sizeof a);
        s.SaveBlockSize(0);
        const uint8_t big[100] = {1, 2, 3};
        s.SaveBlockSize(sizeof big);
        s.SaveDataToFile(big, sizeof big);
        s.SaveTag("A");
        s.SaveBlockSize(1);
        s.SaveDataToFile("x", 1);
        s.EndChannelRecord();
    });
    // No records at all.
    ok &= ProjectSeed(loaderDir, "empty_project", 0, "ZLCH\0\0\0\0", [](ZelFileSaver&) {});

    // Renderer: connect 2x2, run, one frame, copy, read pixels.
    {
        Bytes b;
        b.push_back(0);
        TypeRgb24(&b, 2, 2);
        b.push_back(2);
        Deliver(&b, 0, 16, 0x40);
        b.push_back(5);
        Pixel(&b, 1, 1);
        b.push_back(6);
        b.push_back(0);
        ok &= WriteFile(rendererDir + "/rgb24_2x2", b);
    }
    // Renderer: a top-down 2x2 frame, then a sample that changes the type to
    // 3x1, its frame taken over by the copy.
    {
        Bytes b;
        b.push_back(0);
        TypeRgb24(&b, 2, -2);
        b.push_back(2);
        Deliver(&b, 0, 16, 0x10);
        b.push_back(5);
        b.push_back(6);
        b.push_back(0);
        Deliver(&b, 1, 12, 0x80);
        TypeRgb24(&b, 3, 1);
        b.push_back(5);
        Pixel(&b, 2, 0);
        b.push_back(3);
        b.push_back(1);
        ok &= WriteFile(rendererDir + "/rgb24_type_change", b);
    }
    if (!ok) {
        std::fprintf(stderr, "make_seeds: could not write every seed\n");
        return 1;
    }
    return 0;
}
