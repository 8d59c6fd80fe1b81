// The progress output of `vantor play`: one line that updates in place on a
// terminal, plain lines about once a second otherwise, and the module's debug
// messages in between.
//
// Threads: host thread only. The module reports its messages from inside
// channel calls, which the host makes on that same thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantor {

struct ProgressState {
    double positionMs = 0.0;
    double durationMs = 0.0;
    const char* status = "stopped";  // playing, paused, stopped or reconnecting
    uint64_t uploaded = 0;
    // Negative: not known (the video's frame rate is not known).
    int64_t dropped = -1;
    double rate = 1.0;
    bool looping = false;
    bool noSound = false;
    uint64_t loops = 0;  // times the position went back to the start by itself
    // While reconnecting: why the last attempt failed (empty before one has).
    std::string reason;
    // 0 to 100 while the picture waits for the network ("buffering NN%" in
    // place of the status); -1 otherwise.
    int bufferingPercent = -1;
};

// "1.23 / 4.00 s  playing  uploaded 37  dropped 0  rate 1.00x"
std::string FormatProgress(const ProgressState& state);
// Several channels on one line, each numbered as its channel:
// "[0] 1.23 s playing uploaded 37 dropped 0  [1] 0.50 s paused uploaded 1 dropped -"
std::string FormatChannelsProgress(const std::vector<ProgressState>& states);

class ProgressReporter {
public:
    // `out` gets progress, `err` the messages. `terminal`: `out` is a terminal
    // (update one line in place). `quiet`: no progress at all.
    ProgressReporter(FILE* out, FILE* err, bool terminal, bool quiet);

    // Shows the state: on a terminal at most ten times a second, else once a second.
    void Update(const ProgressState& state, std::chrono::steady_clock::time_point now);
    // Whether an Update now would show anything (so that the state of many
    // channels is gathered only when it is shown).
    bool WouldShow(std::chrono::steady_clock::time_point now) const;
    // The same for several channels (FormatChannelsProgress).
    void Update(const std::vector<ProgressState>& states,
                std::chrono::steady_clock::time_point now);

    // A line of text that interrupts the progress line (a module message, a
    // note of the host); goes to `err` (warnings, messages) or `out` (notes).
    void Message(const std::string& text);
    void Note(const std::string& text);

    // The last state on its own line; the progress line is not redrawn after.
    void Finish(const ProgressState& state);
    // Several channels: one line each, "[N] " and FormatProgress's line.
    void Finish(const std::vector<ProgressState>& states);

private:
    void ClearLine();
    // Whether a progress line is due now; marks it shown.
    bool Due(std::chrono::steady_clock::time_point now);
    void Show(const std::string& text);

    FILE* out_;
    FILE* err_;
    bool terminal_;
    bool quiet_;
    bool lineShown_ = false;  // terminal: a progress line without newline is on screen
    bool anyShown_ = false;
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace vantor
