#include "record_file_create.h"

#include "check_args.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "record_file_io.h"
#include "record_file_open.h"

namespace tundril {

namespace {

// The write hint of the default options: the block's own options are not set yet.
constexpr uint8_t kCreationWriteHint = 1;

constexpr uint32_t kBufferAddress = 1;
constexpr uint32_t kBufferHandle = 2;

// Steps 4 to 10 of a creation, on the OS file just created: every failure is answered and
// left to the caller to clean up.
StatusCode buildNewFile(RecordFile* file, const char* name, EngineContext* context) {
    const uint8_t zeros[kHeaderAreaSize] = {};
    if (writeFileAt(file->identity.handle, 0, zeros, kHeaderAreaSize, kCreationWriteHint) !=
        kHeaderAreaSize)
        return passError(kDiskErrorWritingNode);
    StatusCode status = initRecordFile(file);
    if (status != kOk) return status;
    status = writeNewHeader(file);
    if (status != kOk) return status;
    copyFileName(file->fileName, name);
    if (preExtend(file, kMinimumExtend) != kOk) return passError(kOutOfDiskSpace);
    file->highWater = 0;
    markInUse(file);  // the close below clears it; its result changes nothing
    setFileState(file, kFileOpen);
    file->modified = 1;
    return closeRecordFileInner(file, context);
}

}  // namespace

StatusCode createRecordFileEx(RecordFile* file, const char* name, FileOpenMode mode,
                              const RecordBufferSpec* buffer, EngineContext* context) {
    if (checkFileName(name) != kOk) return passError(kInvalidFileSpec);
    if (fileExists(name)) return passError(kFileNameExists);
    if (osCreateFile(&file->identity, name, kOpenExclusive) != 0)
        return passError(kCouldNotCreateFile);
    file->openMode = kOpenExclusive;
    file->cursors = nullptr;
    StatusCode status = buildNewFile(file, name, context);
    if (status == kOk) status = openRecordFileEx(file, name, mode, buffer, 1, context);
    if (status != kOk) {
        // Whatever stage failed, the half-made file goes: its cursors, its cached nodes, the
        // OS file (already closed when the close or the reopen failed) and the file itself.
        freeCursors(file, kIndexCount);
        dropAndCloseFile(file, &context->nodeCache);
        setFileState(file, kFileClosed);
        osDeleteFile(name);
    }
    return status;
}

StatusCode createRecordFile(RecordFile* file, const char* name, FileOpenMode mode,
                            EngineContext* context) {
    return createRecordFileEx(file, name, mode, nullptr, context);
}

StatusCode createRecordFileWithBuffer(RecordFile* file, const char* name, FileOpenMode mode,
                                      void* address, uint32_t size, EngineContext* context) {
    const RecordBufferSpec spec{kBufferAddress, address, size};
    return createRecordFileEx(file, name, mode, &spec, context);
}

StatusCode createRecordFileWithBufferHandle(RecordFile* file, const char* name, FileOpenMode mode,
                                            GlobalHandle handle, uint32_t size,
                                            EngineContext* context) {
    const RecordBufferSpec spec{kBufferHandle, handle, size};
    return createRecordFileEx(file, name, mode, &spec, context);
}

StatusCode setIndexOptions(RecordFile* file, int16_t index, IndexOptions options) {
    const StatusCode status = checkArgs(file, index, nullptr, 0, kDuplicateKeys);
    if (status != kOk) return status;
    setIndexAttributes(file, index, options != 0 ? kIndexCountsRecords : 0);
    saveHeader(file, 0);  // a header not written now is written at the latest by the close
    return kOk;
}

StatusCode getIndexOptions(RecordFile* file, int16_t index, IndexOptions* options) {
    const StatusCode status = checkArgs(file, index, nullptr, 0, kDuplicateKeys);
    if (status != kOk) return status;
    *options = getIndexAttributes(file, index) & kIndexCountsRecords;
    return kOk;
}

}  // namespace tundril
