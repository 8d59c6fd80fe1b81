// Fuzz target for the project-file reader (ZelFileLoader).
//
// Input layout:
//   byte 0      flags: bit 0 reads through a file (OpenLoadFile) instead of
//               memory; bits 1-2 pick how many bytes the bounded copy may
//               write (0, 1, 7 or 64)
//   bytes 1-8   two tag names of 4 bytes each, asked for besides the known
//               tags (a NUL inside shortens the name)
//   the rest    the project file
//
// Every record is selected, a few tags are looked up, and every block of a
// found tag is read: its size, a bounded copy into a fixed buffer (checked
// against the size), and a whole copy into a heap buffer of exactly the size
// GetSizeDataBlock reported, so the sanitizer sees any byte written past it.
// A reader that breaks its own promises traps.
#include <Vantor.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "FuzzSetup.h"

namespace {

constexpr size_t kPrefix = 9;

// A file of this process for the OpenLoadFile path.
const std::string& ScratchPath() {
    static const std::string path = fuzz::ScratchName("fuzz_project_loader", ".vntp");
    return path;
}

bool WriteScratch(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Reads every block of the current tag in the ways a channel may. Each step
// passes over one block; an empty block and the end of the tag both report
// size 0, so the walk ends after a run of them.
void ReadBlocks(ZelFileLoader& loader, size_t fileSize, ULONG boundedSize, int step) {
    unsigned char fixed[64];
    int zeros = 0;
    // Every block takes at least its 4-byte size field.
    for (size_t i = 0; i <= fileSize / 4 + 1 && zeros < 8; ++i) {
        const ULONG size = loader.GetSizeDataBlock(false);
        // A block lies inside the file.
        FUZZ_CHECK(size <= fileSize);
        zeros = size == 0 ? zeros + 1 : 0;
        switch ((i + static_cast<size_t>(step)) % 4) {
            case 0: {
                const ULONG n = loader.CopyTagDataToPointer(fixed, boundedSize);
                FUZZ_CHECK(n == (size < boundedSize ? size : boundedSize));
                break;
            }
            case 1: {
                // Exactly the announced size, so a longer write is caught.
                std::unique_ptr<unsigned char[]> exact(new unsigned char[size]);
                FUZZ_CHECK(loader.CopyTagDataToPointer(exact.get()) == size);
                break;
            }
            case 2:
                FUZZ_CHECK(loader.GetSizeDataBlock(true) == size);
                break;
            default:
                FUZZ_CHECK(loader.CopyTagDataToPointer(nullptr, boundedSize) == 0);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix) return 0;
    const uint8_t flags = data[0];
    char randomTags[2][5] = {};
    std::memcpy(randomTags[0], data + 1, 4);
    std::memcpy(randomTags[1], data + 5, 4);
    const uint8_t* file = data + kPrefix;
    const size_t fileSize = size - kPrefix;
    static constexpr ULONG kBounded[4] = {0, 1, 7, 64};
    const ULONG boundedSize = kBounded[(flags >> 1) & 3];

    ZelFileLoader loader;
    bool opened;
    if (flags & 1) {
        if (!WriteScratch(file, fileSize)) return 0;
        opened = loader.OpenLoadFile(ScratchPath().c_str());
        // The reader keeps the file open; the name can go at once.
        std::remove(ScratchPath().c_str());
    } else {
        opened = loader.OpenLoadMemory(file, fileSize);
    }
    FUZZ_CHECK(opened == loader.IsOpen());
    if (!opened) {
        // A refusal says why and hands nothing out.
        FUZZ_CHECK(loader.GetLastError() != nullptr && *loader.GetLastError() != '\0');
        FUZZ_CHECK(loader.GetChannelCount() == 0);
        FUZZ_CHECK(!loader.SelectChannel(0));
        FUZZ_CHECK(!loader.GetInfoIfTag("ZLCH"));
        FUZZ_CHECK(loader.GetSizeDataBlock(false) == 0);
        return 0;
    }

    const char* tags[] = {"ZLCH",  "ZFLV",    "TEXT",        "A",          "",
                          nullptr, "TOOLONG", randomTags[0], randomTags[1]};
    const int count = loader.GetChannelCount();
    // Each record takes at least a record header.
    FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) * 24 <= fileSize);
    for (int i = 0; i < count; ++i) {
        GUID type;
        FUZZ_CHECK(loader.GetChannelTypeId(i, &type));
        FUZZ_CHECK(loader.SelectChannel(i));
        FUZZ_CHECK(loader.GetCurrentChannel() == i);
        // Before any tag is asked for there is no block.
        FUZZ_CHECK(loader.GetSizeDataBlock(false) == 0);
        int step = 0;
        for (const char* tag : tags) {
            if (loader.GetInfoIfTag(tag)) {
                FUZZ_CHECK(tag != nullptr && std::strlen(tag) >= 1 && std::strlen(tag) <= 4);
                ReadBlocks(loader, fileSize, boundedSize, step++);
            } else {
                FUZZ_CHECK(loader.GetSizeDataBlock(false) == 0);
            }
        }
    }
    GUID none;
    FUZZ_CHECK(!loader.GetChannelTypeId(count, &none));
    FUZZ_CHECK(!loader.SelectChannel(count));
    FUZZ_CHECK(!loader.SelectChannel(-1));
    FUZZ_CHECK(loader.GetCurrentChannel() == -1);
    loader.CloseLoadFile();
    FUZZ_CHECK(!loader.IsOpen());
    return 0;
}
