// The host's memory handles: one table for the whole process, numbers never reused, lock
// counts that nest. A disposed or unknown handle locks to null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "host_types.h"

namespace hostsim {

class HandleTable {
public:
    // A zero-filled block; kNoHandle when bytes is beyond what the host gives.
    host::HostHandle create(size_t bytes);
    bool dispose(host::HostHandle handle);  // whatever its lock count
    void* lock(host::HostHandle handle);
    bool unlock(host::HostHandle handle);        // false when unknown or not locked
    size_t size(host::HostHandle handle) const;  // 0 when unknown
    int32_t locks(host::HostHandle handle) const;
    bool exists(host::HostHandle handle) const;
    // The block's address for the host's own reading and writing, without a lock.
    uint8_t* bytes(host::HostHandle handle);
    int64_t live() const { return static_cast<int64_t>(blocks_.size()); }

private:
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        size_t size;
        int32_t locks;
    };
    std::map<host::HostHandle, Block> blocks_;
    host::HostHandle next_ = 0x1004;
};

}  // namespace hostsim
