// Waiting with a bound, for tests whose condition comes true on another
// thread (a streaming thread, a graph's own thread) or after host frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Polls `done` every 2 ms until it holds; false once `limit` has passed.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline bool WaitFor(const std::function<bool()>& done, int ms) {
    return WaitFor(done, std::chrono::milliseconds(ms));
}

// Host frames, about 100 a second: binds the channel's texture
// (SetTexture(0)) until `done` holds after a bind or `limit` has passed;
// false on time-out. *longest, when given, keeps the longest bind.
template <class Channel, class Done, class Duration = std::chrono::steady_clock::duration>
bool HostFramesUntil(Channel& channel, Done done, std::chrono::milliseconds limit,
                     Duration* longest = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const auto before = Clock::now();
        channel.SetTexture(0);
        if (longest) {
            *longest =
                std::max(*longest, std::chrono::duration_cast<Duration>(Clock::now() - before));
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace test_support
