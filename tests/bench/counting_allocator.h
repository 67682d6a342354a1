#pragma once
// Every benchmark program replaces the global allocator with one that counts, so a benchmark can report how
// many heap allocations a frame makes.
namespace bench {
long allocationCount();
}
