// Counts the engine's reads and writes of record files while it lives, so that tests can see
// cache hits, write-backs and header writes. One counter at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "record_file_io.h"

namespace quor_test {

struct FileTransfer {
    tundril::OsFileHandle handle;
    tundril::FileIoKind kind;
    int64_t offset;
    int32_t n;
};

class FileIoCounter {
public:
    FileIoCounter();
    ~FileIoCounter();
    FileIoCounter(const FileIoCounter&) = delete;
    FileIoCounter& operator=(const FileIoCounter&) = delete;

    void clear() { transfers_.clear(); }
    const std::vector<FileTransfer>& transfers() const { return transfers_; }
    int reads() const;
    int writes() const;
    // Transfers that start at offset 0: the file header.
    int headerWrites() const;
    int headerReads() const;
    // Transfers that start at the given node's offset.
    int nodeWrites(int32_t node) const;
    int nodeReads(int32_t node) const;
    // Only transfers of one file.
    int writesOf(tundril::OsFileHandle handle) const;

private:
    static void observe(tundril::OsFileHandle handle, tundril::FileIoKind kind, int64_t offset,
                        int32_t n);
    int count(tundril::FileIoKind kind, int64_t offset) const;

    std::vector<FileTransfer> transfers_;
    tundril::FileIoObserver previous_;
};

}  // namespace quor_test
