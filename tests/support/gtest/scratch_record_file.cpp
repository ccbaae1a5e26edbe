/*
 * Creates, closes and reopens a record file step by step with the storage layer's functions, and
 * lets tests read or alter its bytes and leaf chain. ScratchContext owns the engine context whose
 * node cache the file works through, so it must outlive each file that refers to it. Changes reach
 * the disk through the cache in close, while fileBytes and patchFile go straight to the OS file
 * and do not see or update cached nodes.
 */
#include "scratch_record_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "btree.h"
#include "byte_order.h"
#include "file_header.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "record_file_open.h"

namespace quor_test {

using namespace tundril;

ScratchContext::ScratchContext(int32_t slots)
    : handle_(createEngineContext(slots)),
      context_(handle_ ? lockEngineContext(handle_) : nullptr) {}

// The order matters: the contents are freed while the handle is still locked, then it is unlocked,
// and the memory goes last.
ScratchContext::~ScratchContext() {
    if (!context_) return;
    freeEngineContext(context_);
    unlockEngineContext(handle_);
    freeGlobalHandle(handle_);
}

ScratchRecordFile::ScratchRecordFile(ScratchContext& context, const char* stem)
    : context_(context), path_(stem), file_(std::make_unique<RecordFile>()) {
    RecordFile* f = file_.get();
    f->identity = FileIdentity{};
    // Each failing step returns with ok_ still false, which is how a test learns that the setup
    // failed.
    if (osCreateFile(&f->identity, path_.c_str(), kOpenExclusive) != 0) return;
    f->openMode = kOpenExclusive;
    copyFileName(f->fileName, path_.c_str());
    if (initRecordFile(f) != kOk) return;
    const std::vector<uint8_t> zeros(kHeaderAreaSize, 0);
    if (osWriteAt(f->identity.handle, 0, zeros.data(), kHeaderAreaSize, 0) != kHeaderAreaSize)
        return;
    if (writeNewHeader(f) != kOk) return;
    setFileState(f, kFileOpen);
    ok_ = true;
}

ScratchRecordFile::~ScratchRecordFile() {
    // After close the handle is invalid, so just the cursors are left to free.
    if (isOpen()) dropAndCloseFile(file_.get(), context_.cache());
    freeCursors(file_.get(), kIndexCount);
}

bool ScratchRecordFile::isOpen() const {
    return file_->identity.handle != kInvalidFileHandle;
}

StatusCode ScratchRecordFile::close() {
    RecordFile* f = file_.get();
    // Nodes go out before the header, and the in-use flag is cleared last, so a failure before
    // that step leaves the flag uncleared.
    StatusCode first = closeFileNodes(f, context_.cache());
    if (f->openMode != kOpenReadOnly) {
        if (first == kOk && f->modified) first = saveHeader(f, 1);
        if (first == kOk && f->inUse) first = clearInUse(f);
    }
    // Freeing the cursors and closing the OS file happen even after a failed write, and the
    // earlier status is kept.
    freeCursors(f, kIndexCount);
    if (osCloseFile(&f->identity, f->openMode) != 0 && first == kOk) first = kCouldNotCloseFile;
    setFileState(f, kFileClosed);
    return first;
}

StatusCode ScratchRecordFile::open(FileOpenMode mode) {
    RecordFile* f = file_.get();
    if (osOpenFile(&f->identity, path_.c_str(), mode) != 0) return kCouldNotOpenFile;
    f->openMode = mode;
    StatusCode status = initRecordFile(f);
    if (status == kOk) status = loadHeader(f, context_.get());
    if (status != kOk) {
        // A file whose header cannot be loaded is closed again, so isOpen answers false after a
        // failed open.
        dropAndCloseFile(f, context_.cache());
        return status;
    }
    setFileState(f, kFileOpen);
    return kOk;
}

std::vector<uint8_t> fileBytes(const RecordFile* file) {
    int32_t size = 0;
    if (osFileSize(file->identity.handle, &size) != 0 || size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (osReadAt(file->identity.handle, 0, bytes.data(), size, 0) != size) return {};
    return bytes;
}

void patchFile(const RecordFile* file, int64_t offset, const std::vector<uint8_t>& bytes) {
    const auto n = static_cast<int32_t>(bytes.size());
    EXPECT_EQ(osWriteAt(file->identity.handle, offset, bytes.data(), n, 0), n);
}

// Follows firstChild from the root down to level 0, which gives the leftmost leaf, and then the
// next links until kNoNode.
std::vector<int32_t> indexLeaves(RecordFile* file, int16_t index, EngineContext* context) {
    Node node{};
    int32_t number = getIndexRoot(file, index);
    if (readTreeNode(file, index, number, &node, context) != kOk) return {};
    while (node.header.level > 0) {
        number = node.header.firstChild;
        if (readTreeNode(file, index, number, &node, context) != kOk) return {};
    }
    std::vector<int32_t> leaves = {number};
    while (node.header.next != kNoNode) {
        // This bound ends a circular chain. With highWater 3 and leaves 1 and 2 linked in a ring,
        // the list grows to 1, 2, 1 and the next step answers an empty list.
        if (static_cast<int32_t>(leaves.size()) >= file->highWater) return {};
        leaves.push_back(node.header.next);
        if (readTreeNode(file, index, leaves.back(), &node, context) != kOk) return {};
    }
    return leaves;
}

void linkLeaves(RecordFile* file, EngineContext* context, int32_t from, int32_t to) {
    constexpr int kNextOffset = 4;
    constexpr int kPreviousOffset = 8;
    // Nodes follow the header area directly, so node 0 starts at kHeaderAreaSize; the product is
    // formed in 64 bits.
    const auto nodeAt = [](int32_t node) { return kHeaderAreaSize + int64_t{kNodeSize} * node; };
    const auto be32 = [](int32_t v) {
        std::vector<uint8_t> bytes(4);
        putLong(bytes.data(), v, 1);
        return bytes;
    };
    // The cache must be emptied before patching: a cached node would hide the new links, and
    // writing it out later would overwrite them.
    ASSERT_EQ(closeFileNodes(file, &context->nodeCache), kOk);
    patchFile(file, nodeAt(from) + kNextOffset, be32(to));
    patchFile(file, nodeAt(to) + kPreviousOffset, be32(from));
}

}  // namespace quor_test
