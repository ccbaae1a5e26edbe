/*
 * Keeps each memory block in a map under its handle number, from create until dispose erases it.
 * Lookups go through find, so an unknown handle gets null, 0 or false and adds no entry. The lock
 * count is bookkeeping only: lock and bytes give the same address, and a block does not move while
 * it lives.
 */
#include "handle_table.h"

namespace hostsim {

namespace {
// Larger blocks are refused as a host out of memory would refuse them.
constexpr size_t kLargestBlock = size_t{1} << 30;
}  // namespace

host::HostHandle HandleTable::create(size_t bytes) {
    if (bytes > kLargestBlock) return host::kNoHandle;
    // A block of 0 bytes still has an address of its own.
    Block block{std::make_unique<uint8_t[]>(bytes == 0 ? 1 : bytes), bytes, 0};
    const host::HostHandle handle = next_;
    // The counter only grows, 0x1004 then 0x100C, so a stale handle cannot reach a newer block.
    next_ += 8;
    blocks_.emplace(handle, std::move(block));
    return handle;
}

bool HandleTable::dispose(host::HostHandle handle) {
    return blocks_.erase(handle) == 1;
}

void* HandleTable::lock(host::HostHandle handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return nullptr;
    ++it->second.locks;
    return it->second.data.get();
}

bool HandleTable::unlock(host::HostHandle handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end() || it->second.locks == 0) return false;
    --it->second.locks;
    return true;
}

size_t HandleTable::size(host::HostHandle handle) const {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? 0 : it->second.size;
}

int32_t HandleTable::locks(host::HostHandle handle) const {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? 0 : it->second.locks;
}

bool HandleTable::exists(host::HostHandle handle) const {
    return blocks_.count(handle) == 1;
}

uint8_t* HandleTable::bytes(host::HostHandle handle) {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : it->second.data.get();
}

}  // namespace hostsim
