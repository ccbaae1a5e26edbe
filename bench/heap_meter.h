// Heap bytes in use in this process, counted by the allocator functions that this program
// puts in front of the C library's, and the peak since the last reset.
#pragma once

#include <cstdint>

namespace bench {

int64_t heapInUse();
// Starts a new peak at the bytes now in use.
void resetHeapPeak();
int64_t heapPeak();

}  // namespace bench
