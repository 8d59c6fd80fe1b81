// What every fuzz target shares: the check that traps when an oracle does
// not hold, and the scratch name of this process under $TMPDIR (scripts/fuzz
// points it at the target's work folder).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Traps (libFuzzer then keeps the input) after naming the failed check.
#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            __builtin_trap();                                                              \
        }                                                                                  \
    } while (0)

namespace fuzz {

// $TMPDIR (else /tmp) / `name`.<process id>`suffix`: a file or folder of this
// process alone, so that targets run side by side do not meet.
inline std::string ScratchName(const std::string& name, const std::string& suffix = {}) {
    const char* dir = std::getenv("TMPDIR");
    const std::string root = (dir && *dir) ? dir : "/tmp";
    return root + "/" + name + "." + std::to_string(getpid()) + suffix;
}

}  // namespace fuzz
