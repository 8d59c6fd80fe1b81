// The host's frame clock: frame n is due at start + n / fps, as a display
// loop with a fixed refresh would run. A frame that comes late does not make
// the following ones late too: when the host falls more than a frame behind,
// the clock starts again from now instead of racing to catch up.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace vantor {

class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameClock(double fps)
        : period_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(1.0 / fps))) {}

    // Waits until the next frame is due. The first call returns at once and
    // starts the clock.
    void WaitForNextFrame() {
        const Clock::time_point now = Clock::now();
        if (!started_) {
            started_ = true;
            origin_ = now;
            index_ = 0;
            return;
        }
        ++index_;
        Clock::time_point due = origin_ + period_ * static_cast<int64_t>(index_);
        if (now > due + period_) {
            ++lateFrames_;
            origin_ = now;
            index_ = 0;
            return;
        }
        if (due > now) std::this_thread::sleep_until(due);
    }

    Clock::duration Period() const { return period_; }
    // Frames that were due more than one period before the host got to them.
    uint64_t LateFrames() const { return lateFrames_; }

private:
    Clock::duration period_;
    Clock::time_point origin_{};
    uint64_t index_ = 0;
    uint64_t lateFrames_ = 0;
    bool started_ = false;
};

}  // namespace vantor
