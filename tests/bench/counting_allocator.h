#pragma once
// Every benchmark program replaces the global allocator, and Bullet's, with ones that count, so a benchmark
// can report how many heap allocations a frame makes (ours and the physics library's).
namespace bench {
long allocationCount();
// Bytes the C library's heap holds in live blocks, whoever asked for them.
long liveHeapBytes();
// The process's resident memory now and at its peak, in bytes (from /proc/self/status).
long residentBytes();
long peakResidentBytes();
} // namespace bench
