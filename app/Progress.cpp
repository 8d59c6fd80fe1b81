/*
 * Turns playback states into text and prints it at a limited pace. Update asks Due whether enough
 * time has passed, formats the state only then, and hands the text to Show, which redraws one
 * terminal line or adds a plain one. Message, Note and Finish go through ClearLine first, so that
 * their text does not run into a progress line still on screen; lineShown_ carries that between
 * calls.
 */
#include "Progress.h"

#include <cinttypes>

namespace vantor {
namespace {

// The status word, or how full the network buffer is while the picture waits
// for it.
std::string StatusText(const ProgressState& s) {
    // Zero counts as buffering and gives "buffering 0%"; a negative value falls back to the status
    // word.
    if (s.bufferingPercent < 0) return s.status;
    return "buffering " + std::to_string(s.bufferingPercent) + "%";
}

}  // namespace

std::string FormatProgress(const ProgressState& s) {
    char dropped[32];
    if (s.dropped < 0) {
        std::snprintf(dropped, sizeof dropped, "-");
    } else {
        std::snprintf(dropped, sizeof dropped, "%" PRId64, s.dropped);
    }
    char loops[32] = "";
    if (s.loops > 0) std::snprintf(loops, sizeof loops, "  looped %" PRIu64, s.loops);
    // A duration of 0 is the module's answer for media of unknown length.
    char duration[32] = "?";
    if (s.durationMs > 0.0) std::snprintf(duration, sizeof duration, "%.2f", s.durationMs / 1000.0);
    const std::string status = StatusText(s);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%7.2f / %s s  %-7s  uploaded %" PRIu64 "  dropped %s  rate %.2fx%s%s%s",
                  s.positionMs / 1000.0, duration, status.c_str(), s.uploaded, dropped, s.rate,
                  s.looping ? "  loop" : "", loops, s.noSound ? "  no sound" : "");
    // The reason is joined on outside the fixed buffer, so a long one stays whole while the rest
    // is cut at 255 characters.
    if (s.reason.empty()) return line;
    return std::string(line) + "  last try: " + s.reason;
}

std::string FormatChannelsProgress(const std::vector<ProgressState>& states) {
    std::string text;
    for (size_t i = 0; i < states.size(); ++i) {
        const ProgressState& s = states[i];
        char dropped[32] = "-";
        if (s.dropped >= 0) std::snprintf(dropped, sizeof dropped, "%" PRId64, s.dropped);
        const std::string status = StatusText(s);
        char part[128];
        // Each channel has its own buffer, so an overlong entry is cut without touching its
        // neighbours.
        std::snprintf(part, sizeof part, "%s[%zu] %.2f s %s uploaded %" PRIu64 " dropped %s",
                      i ? "  " : "", i, s.positionMs / 1000.0, status.c_str(), s.uploaded, dropped);
        text += part;
    }
    return text;
}

ProgressReporter::ProgressReporter(FILE* out, FILE* err, bool terminal, bool quiet)
    : out_(out), err_(err), terminal_(terminal), quiet_(quiet) {}

void ProgressReporter::ClearLine() {
    if (lineShown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        lineShown_ = false;
    }
}

bool ProgressReporter::WouldShow(std::chrono::steady_clock::time_point now) const {
    if (quiet_) return false;
    const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(1);
    // The first state is shown at once, as lastShown_ holds no real time yet. On a terminal, a
    // line shown at 0 ms holds back one at 99 ms and lets one at 100 ms through.
    return !anyShown_ || now - lastShown_ >= interval;
}

bool ProgressReporter::Due(std::chrono::steady_clock::time_point now) {
    if (!WouldShow(now)) return false;
    lastShown_ = now;
    anyShown_ = true;
    return true;
}

void ProgressReporter::Show(const std::string& text) {
    if (terminal_) {
        // No newline, so that the next call can overwrite this line; erasing first removes the
        // tail of a longer one.
        std::fprintf(out_, "\r\033[K%s", text.c_str());
        lineShown_ = true;
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void ProgressReporter::Update(const ProgressState& state,
                              std::chrono::steady_clock::time_point now) {
    if (Due(now)) Show(FormatProgress(state));
}

void ProgressReporter::Update(const std::vector<ProgressState>& states,
                              std::chrono::steady_clock::time_point now) {
    if (Due(now)) Show(FormatChannelsProgress(states));
}

void ProgressReporter::Message(const std::string& text) {
    // Clearing flushes out_ before err_ is written, which keeps the order when both reach one
    // terminal. Messages appear even when quiet_ is set.
    ClearLine();
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
}

void ProgressReporter::Note(const std::string& text) {
    if (quiet_) return;
    ClearLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void ProgressReporter::Finish(const ProgressState& state) {
    if (quiet_) return;
    ClearLine();
    std::fprintf(out_, "%s\n", FormatProgress(state).c_str());
    std::fflush(out_);
}

void ProgressReporter::Finish(const std::vector<ProgressState>& states) {
    if (quiet_) return;
    ClearLine();
    for (size_t i = 0; i < states.size(); ++i) {
        std::fprintf(out_, "[%zu] %s\n", i, FormatProgress(states[i]).c_str());
    }
    std::fflush(out_);
}

}  // namespace vantor
