#include "scratch_record_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "file_header.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "record_file_open.h"

namespace quor_test {

using namespace tundril;

ScratchContext::ScratchContext(int32_t slots)
    : handle_(createEngineContext(slots)),
      context_(handle_ ? lockEngineContext(handle_) : nullptr) {}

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
    if (isOpen()) dropAndCloseFile(file_.get(), context_.cache());
    freeCursors(file_.get(), kIndexCount);
}

bool ScratchRecordFile::isOpen() const {
    return file_->identity.handle != kInvalidFileHandle;
}

StatusCode ScratchRecordFile::close() {
    RecordFile* f = file_.get();
    StatusCode first = closeFileNodes(f, context_.cache());
    if (f->openMode != kOpenReadOnly) {
        if (first == kOk && f->modified) first = saveHeader(f, 1);
        if (first == kOk && f->inUse) first = clearInUse(f);
    }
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

}  // namespace quor_test
