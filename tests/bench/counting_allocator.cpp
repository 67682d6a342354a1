/*
 * Counts heap requests by sending global new and Bullet's allocations through malloc with one
 * shared counter that is never reset, so callers measure a stretch by subtracting two readings;
 * memory figures come from mallinfo2 and /proc/self/status.
 */
#include "tests/bench/counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <LinearMath/btAlignedAllocator.h>

namespace {
// Constant-initialized, so it already works for allocations made by static initializers.
std::atomic<long> allocations{0};

long statusKilobytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) {
            // strtol skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120, which
            // residentBytes turns into 5242880.
            kb = std::strtol(line + n, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
}

void* bulletAlloc(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n);
}
void bulletFree(void* p) {
    std::free(p);
}

// Before any physics world exists: Bullet's arrays and pair caches come through here from then on.
const bool bulletCounted = [] {
    btAlignedAllocSetCustom(bulletAlloc, bulletFree);
    return true;
}();
} // namespace

long bench::allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}
long bench::liveHeapBytes() {
    return static_cast<long>(mallinfo2().uordblks);
}
long bench::residentBytes() {
    return statusKilobytes("VmRSS:") * 1024;
}
long bench::peakResidentBytes() {
    return statusKilobytes("VmHWM:") * 1024;
}

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    // Counted once, inside the scalar form.
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
