// Windows global memory, as the record manager sees it, over the C heap: moveable blocks known
// by handles that are not addresses (a handle used as an address faults at once), lock counts,
// the handle of a block found from its start address, and reallocation that keeps the handle.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform_backend.h"

namespace tundril::backend {

namespace {

// Bytes that GlobalReAlloc adds are not zeroed; a fixed pattern makes any reliance show.
constexpr int kUnzeroedFill = 0xA5;

struct Block {
    unsigned char* data;  // null for a block of size 0, which Windows keeps discarded
    size_t size;
    int locks;
};

// The last block found for each of the recent handles: an operation locks the same few work
// nodes, keys and cursors again and again, so most finds are of a handle found a moment ago. A
// map's elements stay where they are until erased, so an entry stays good until its handle is
// freed.
constexpr size_t kMemoSize = 1024;
struct Memo {
    uintptr_t id = 0;
    Block* block = nullptr;
};

// Every lock and unlock of a handle passes here, hundreds of times per record operation, and
// the table is almost never contended: a spin lock costs a fraction of a mutex.
class SpinLock {
public:
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// The kernel's table, so there must be one per process: every module that shares handles must
// reach this one (the library of standin/ is linked once, or loaded as one shared library).
struct Table {
    SpinLock mutex;
    std::unordered_map<uintptr_t, Block> blocks;
    std::unordered_map<const void*, uintptr_t> handleByAddress;
    uintptr_t nextId = 1;
    Memo memo[kMemoSize];
};

Table& table() {
    return lastingInstance<Table>();
}

// Handles are small multiples of 8 plus 4, like Windows's own, and never reused.
uintptr_t key(GlobalHandle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

Memo& memoOf(Table& t, uintptr_t id) {
    return t.memo[(id >> 3) % kMemoSize];
}

Block* find(Table& t, GlobalHandle handle) {
    const uintptr_t id = key(handle);
    Memo& memo = memoOf(t, id);
    if (memo.id == id && memo.block != nullptr) return memo.block;
    auto it = t.blocks.find(id);
    if (it == t.blocks.end()) return nullptr;
    memo = Memo{id, &it->second};
    return &it->second;
}

}  // namespace

GlobalHandle globalAlloc(size_t size) {
    unsigned char* data = nullptr;
    if (size != 0) {
        data = static_cast<unsigned char*>(std::calloc(size, 1));
        if (data == nullptr) return nullptr;
    }
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    const uintptr_t id = (t.nextId++ << 3) | 4;
    t.blocks.emplace(id, Block{data, size, 0});
    if (data != nullptr) t.handleByAddress.emplace(data, id);
    return reinterpret_cast<GlobalHandle>(id);
}

void* globalLock(GlobalHandle handle) {
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    Block* block = find(t, handle);
    if (block == nullptr || block->data == nullptr) return nullptr;
    ++block->locks;
    return block->data;
}

int globalUnlock(GlobalHandle handle) {
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    Block* block = find(t, handle);
    if (block == nullptr || block->locks == 0) return 0;
    --block->locks;
    return block->locks > 0 ? 1 : 0;
}

GlobalHandle globalFree(GlobalHandle handle) {
    if (handle == nullptr) return nullptr;
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    Block* block = find(t, handle);
    if (block == nullptr) return handle;
    if (block->data != nullptr) t.handleByAddress.erase(block->data);
    std::free(block->data);
    Memo& memo = memoOf(t, key(handle));
    if (memo.id == key(handle)) memo = Memo{};
    t.blocks.erase(key(handle));
    return nullptr;
}

GlobalHandle globalHandle(const void* address) {
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    auto it = t.handleByAddress.find(address);
    return it == t.handleByAddress.end() ? nullptr : reinterpret_cast<GlobalHandle>(it->second);
}

size_t globalSize(GlobalHandle handle) {
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    Block* block = find(t, handle);
    return block != nullptr ? block->size : 0;
}

GlobalHandle globalReAlloc(GlobalHandle handle, size_t size) {
    Table& t = table();
    std::lock_guard<SpinLock> guard(t.mutex);
    Block* block = find(t, handle);
    // Without flags Windows refuses size 0, and moves a locked block only in place.
    if (block == nullptr || size == 0) return nullptr;
    if (block->locks > 0) {
        if (size > block->size) return nullptr;
        block->size = size;
        return handle;
    }
    auto* data = static_cast<unsigned char*>(std::malloc(size));
    if (data == nullptr) return nullptr;
    const size_t kept = size < block->size ? size : block->size;
    if (kept != 0) std::memcpy(data, block->data, kept);
    std::memset(data + kept, kUnzeroedFill, size - kept);
    if (block->data != nullptr) t.handleByAddress.erase(block->data);
    std::free(block->data);
    block->data = data;
    block->size = size;
    t.handleByAddress.emplace(data, key(handle));
    return handle;
}

}  // namespace tundril::backend
