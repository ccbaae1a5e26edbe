// Test fixtures for the storage layer: an engine context of a chosen number of cache slots, and
// a record file on a scratch path made with nothing but the header and node functions (an empty
// file with a new header, open exclusively), which can be closed and opened again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine_context_layout.h"
#include "record_file.h"
#include "temp_path.h"

namespace quor_test {

// Reads the bytes of an open file as they are on disk, through its own handle (the file is
// open exclusively) and past the engine's I/O counting.
std::vector<uint8_t> fileBytes(const tundril::RecordFile* file);
// Overwrites bytes of an open file on disk in the same way.
void patchFile(const tundril::RecordFile* file, int64_t offset, const std::vector<uint8_t>& bytes);

// The index's leaves from left to right, read through the context's cache; empty when a node
// cannot be read or the chain runs on past the file's nodes.
std::vector<int32_t> indexLeaves(tundril::RecordFile* file, int16_t index,
                                 tundril::EngineContext* context);
// Writes the file's nodes out and frees their slots, then makes leaf from lead to leaf to on
// disk (from's next, to's previous), so that a walk along the leaves can go round.
void linkLeaves(tundril::RecordFile* file, tundril::EngineContext* context, int32_t from,
                int32_t to);

class ScratchContext {
public:
    explicit ScratchContext(int32_t slots = 4);
    ~ScratchContext();
    ScratchContext(const ScratchContext&) = delete;
    ScratchContext& operator=(const ScratchContext&) = delete;

    tundril::EngineContext* get() const { return context_; }
    tundril::NodeCache* cache() const { return &context_->nodeCache; }
    tundril::GlobalHandle handle() const { return handle_; }

private:
    tundril::GlobalHandle handle_;
    tundril::EngineContext* context_;
};

class ScratchRecordFile {
public:
    // Creates the file: 1,024 zero bytes, then the header of a new file.
    explicit ScratchRecordFile(ScratchContext& context, const char* stem = "storage");
    ~ScratchRecordFile();
    ScratchRecordFile(const ScratchRecordFile&) = delete;
    ScratchRecordFile& operator=(const ScratchRecordFile&) = delete;

    tundril::RecordFile* get() const { return file_.get(); }
    tundril::RecordFile* operator->() const { return file_.get(); }
    const TempPath& path() const { return path_; }
    std::vector<uint8_t> bytes() const { return fileBytes(file_.get()); }
    void patch(int64_t offset, const std::vector<uint8_t>& bytes) const {
        patchFile(file_.get(), offset, bytes);
    }
    bool ok() const { return ok_; }

    // Writes the dirty nodes and the header (forced when modified), clears the in-use flag and
    // closes the OS file. Answers the first failure.
    tundril::StatusCode close();
    // Opens again with the defaults of an open and loads the header.
    tundril::StatusCode open(tundril::FileOpenMode mode = tundril::kOpenExclusive);
    bool isOpen() const;

private:
    ScratchContext& context_;
    TempPath path_;
    std::unique_ptr<tundril::RecordFile> file_;
    bool ok_ = false;
};

}  // namespace quor_test
