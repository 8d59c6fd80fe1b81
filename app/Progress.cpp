#include "Progress.h"

#include <cinttypes>

namespace vantor {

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
    char status[32];
    if (s.bufferingPercent >= 0)
        std::snprintf(status, sizeof status, "buffering %d%%", s.bufferingPercent);
    else
        std::snprintf(status, sizeof status, "%s", s.status);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%7.2f / %s s  %-7s  uploaded %" PRIu64 "  dropped %s  rate %.2fx%s%s%s",
                  s.positionMs / 1000.0, duration, status, s.uploaded, dropped, s.rate,
                  s.looping ? "  loop" : "", loops, s.noSound ? "  no sound" : "");
    return line;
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

void ProgressReporter::Update(const ProgressState& state,
                              std::chrono::steady_clock::time_point now) {
    if (quiet_) return;
    const auto interval = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(1);
    if (anyShown_ && now - lastShown_ < interval) return;
    lastShown_ = now;
    anyShown_ = true;
    const std::string text = FormatProgress(state);
    if (terminal_) {
        std::fprintf(out_, "\r\033[K%s", text.c_str());
        lineShown_ = true;
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void ProgressReporter::Message(const std::string& text) {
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

}  // namespace vantor
