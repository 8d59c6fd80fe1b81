// The process's operators new and delete, over malloc and free, with
// allocations of one chosen size failing (see failing_allocator.h). In a
// translation unit of their own, so that no caller sees them inlined.
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_failSize{0};

void* Allocate(std::size_t size) {
    const std::size_t fail = g_failSize.load();
    if (fail != 0 && size == fail) return nullptr;
    return std::malloc(size ? size : 1);
}

}  // namespace

void FailAllocationsOfSize(std::size_t size) { g_failSize = size; }

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
