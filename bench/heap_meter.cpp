// Both engines allocate through malloc and its kin (the record manager's global memory sits on
// the C heap in native builds), so counting there measures them alike. Sizes are the usable
// sizes the allocator reports, which is what each block really holds.
#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

void added(void* p) {
    if (p == nullptr) return;
    const int64_t now = inUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                        static_cast<int64_t>(malloc_usable_size(p));
    int64_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void removed(void* p) {
    if (p != nullptr) inUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    added(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    added(p);
    return p;
}

void* realloc(void* old, size_t size) {
    const int64_t before = old != nullptr ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if (p == nullptr && size != 0) return p;  // the old block is still there
    inUse.fetch_sub(before);
    added(p);
    return p;
}

void free(void* p) {
    removed(p);
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    added(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

}  // extern "C"

namespace bench {

int64_t heapInUse() {
    return inUse.load();
}

void resetHeapPeak() {
    peak.store(inUse.load());
}

int64_t heapPeak() {
    return peak.load();
}

}  // namespace bench
