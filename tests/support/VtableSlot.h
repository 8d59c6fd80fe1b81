// The slot of a virtual member function in its class's virtual table, for
// the tests that hold a class's table to the layout a host compiled against.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace test_support {

// Under the Itanium C++ ABI a pointer to a virtual member function holds
// 1 + the byte offset of its slot in the virtual table.
template <class Pmf>
std::ptrdiff_t SlotOf(Pmf pmf) {
    static_assert(sizeof(Pmf) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t raw = 0;
    std::memcpy(&raw, &pmf, sizeof(raw));
    EXPECT_EQ(raw & 1, 1) << "not a virtual function";
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace test_support
