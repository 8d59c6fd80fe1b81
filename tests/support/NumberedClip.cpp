/*
 * Makes clips with ffmpeg whose frames show their own number as black and white columns, and reads
 * that number back from a decoded picture. Both halves rely on the same column width and bit order
 * from the header, so a change to the layout must reach the geq expression and FrameNumberOf
 * alike.
 */
#include "NumberedClip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace test_media {

std::string NumberedClip(const std::string& name, NumberedFormat format, int seconds, int fps,
                         int gop, int kbps) {
    // Threads of one process share a pid and so would share a temporary file name; the lock keeps
    // them from writing it together.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string dir = MediaDirectory();
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    struct stat st;
    // Only the name is compared: a call with the same name but another rate, length or format gets
    // the existing file, so each set of parameters needs its own name.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    // geq's N is the frame's number: bit b of it fills columns
    // [b * kBitWidth, (b + 1) * kBitWidth).
    const std::string picture =
        " -f lavfi -i \"color=black:s=" + std::to_string(kNumberedWidth) + "x" +
        std::to_string(kNumberedHeight) + ":r=" + std::to_string(fps) +
        ":d=" + std::to_string(seconds) +
        ",format=yuv420p,geq=lum='clip(255*mod(floor(N/pow(2,floor(X/" + std::to_string(kBitWidth) +
        "))),2)" + (kbps > 0 ? "+50*(random(1)-0.5)" : "") + ",0,255)':cb=128:cr=128\"";
    const std::string rate = kbps > 0 ? " -b:v " + std::to_string(kbps) + "k -maxrate " +
                                            std::to_string(kbps) + "k -bufsize " +
                                            std::to_string(kbps / 4) + "k"
                                      : " -crf 18";
    // Equal -g and -keyint_min with scene-cut detection off put key frames at fixed places: with
    // gop 15 at 30 fps, at frames 0, 15, 30, one each half second.
    const std::string codec = " -c:v libx264 -preset veryfast" + rate + " -g " +
                              std::to_string(gop) + " -keyint_min " + std::to_string(gop) +
                              " -sc_threshold 0 -pix_fmt yuv420p";
    const std::string container = format == NumberedFormat::Mp4 ? " -movflags +faststart -f mp4"
                                  : format == NumberedFormat::MpegTs ? " -f mpegts"
                                                                     : " -f matroska";
    // Another process may make the same clip: each writes its own and the
    // rename makes one of them the clip, whole.
    const std::string temp = dir + "/.tmp." + std::to_string(::getpid()) + "." + name;
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y" + picture + codec +
                            container + " \"" + temp + "\"";
    if (std::system(cmd.c_str()) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "numbered clip: failed: %s\n", cmd.c_str());
        std::remove(temp.c_str());
        return {};
    }
    return path;
}

int FrameNumberOf(const std::function<Rgb(int x, int y)>& pixel, int width, int height) {
    if (width < kNumberedWidth || height < 1) return -1;
    int number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        // Samples the middle of the column, away from edges blurred by coding: bit 2 is read at x
        // = 25. White in columns 0 and 2 alone gives 1 + 4 = 5.
        const Rgb c = pixel(bit * kBitWidth + kBitWidth / 2, height / 2);
        const int level = (c.r + c.g + c.b) / 3;
        // Coding moves white and black a little; grey is neither.
        if (level > 200)
            number |= 1 << bit;
        else if (level > 55)
            return -1;
    }
    return number;
}

}  // namespace test_media
