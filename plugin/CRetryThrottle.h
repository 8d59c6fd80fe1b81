// CRetryThrottle: lets an attempt that may fail over and over through at most
// once per interval. Opening media that is missing for a while, or a server
// that is down for a moment, costs the host a whole graph build per attempt;
// retried on every rendered frame that would be dozens a second. The first
// attempt after construction or Reset goes through at once, so a single
// failure is retried without delay once the last success is behind it.
//
// Use: before each attempt ask TryNow(); after an attempt that succeeded call
// Reset(), so that the next failure is tried again at once.
//
// Threads: one thread at a time (the host's); it takes no lock.
#pragma once

#include <chrono>

class CRetryThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit CRetryThrottle(Clock::duration interval = std::chrono::seconds(1))
        : interval_(interval) {}

    // True when an attempt may be made at `now`; it then counts as made, and
    // the next one is let through an interval later.
    bool TryNow(Clock::time_point now = Clock::now()) {
        if (bAttempted_ && now - last_ < interval_) return false;
        bAttempted_ = true;
        last_ = now;
        return true;
    }

    // The next attempt goes through at once.
    void Reset() { bAttempted_ = false; }

    Clock::duration Interval() const { return interval_; }

private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool bAttempted_ = false;
};
