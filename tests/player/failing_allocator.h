// Replaces the process's operators new and delete: every allocation of
// exactly `size` bytes fails (the throwing forms throw std::bad_alloc, the
// non-throwing ones give null) until it is called with 0. Only for a test
// process of its own.
#pragma once

#include <cstddef>

void FailAllocationsOfSize(std::size_t size);
