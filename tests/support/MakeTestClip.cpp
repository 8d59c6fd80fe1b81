// make_test_clip: the test clips of TestMedia for test drivers that are not
// C++ (the end-to-end suites in Python, on Linux and under Wine).
//
//   make_test_clip NAME...   makes each clip (once) and prints
//                            "NAME PATH WIDTH HEIGHT HAS_SOUND" per line
//   make_test_clip --colours prints "top0 R G B", "top1", "top2", "bottom",
//                            then "tolerance N" and "seconds S"
// Exits 1 when a name is unknown or a clip cannot be made.
#include <cstdio>
#include <string>

#include "TestMedia.h"

int main(int argc, char** argv) {
    using namespace test_media;
    if (argc == 2 && std::string(argv[1]) == "--colours") {
        for (int i = 0; i < 3; ++i)
            std::printf("top%d %d %d %d\n", i, kTopColours[i].r, kTopColours[i].g,
                        kTopColours[i].b);
        std::printf("bottom %d %d %d\n", kBottomColour.r, kBottomColour.g, kBottomColour.b);
        std::printf("tolerance %d\nseconds %g\n", kColourTolerance, kClipSeconds);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_test_clip NAME... | --colours\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        Clip clip;
        if (!ClipFromName(argv[i], &clip)) {
            std::fprintf(stderr, "make_test_clip: no clip named %s\n", argv[i]);
            return 1;
        }
        const std::string path = PathOf(clip);
        if (path.empty()) return 1;
        const ClipInfo& info = InfoOf(clip);
        std::printf("%s %s %d %d %d\n", argv[i], path.c_str(), info.width, info.height,
                    info.hasAudio ? 1 : 0);
    }
    return 0;
}
