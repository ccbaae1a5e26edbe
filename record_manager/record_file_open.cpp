/*
 * Opens and closes a record file, keeping the OS file, semaphore, cursors, cached nodes and user
 * slot in step. An open takes the semaphore before it loads the header; once the cursors exist, a
 * failure up to the lock purge is undone through abandonOpen. An exclusive close writes a modified
 * header and index table first, then the nodes, and a shared close drops its cached nodes instead.
 * Both give up the semaphore, the user slot and the OS file last, in that order.
 */
#include "record_file_open.h"

#include "check_args.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"
#include "index_cursor.h"
#include "legacy_index_table.h"
#include "node_cache.h"
#include "record_lock.h"
#include "shared_mode.h"

namespace tundril {

StatusCode loadHeader(RecordFile* file, EngineContext* context) {
    HeaderImage image;
    if (readHeader(file, &image) != kOk) return kDiskErrorReadingHeader;
    headerToRecordFile(image, file);
    // Needs the high-water mark, so it runs after headerToRecordFile has filled the block.
    noteUnheldNodes(file);
    const StatusCode status = loadLegacyIndexTable(file, context);
    return status != kOk ? status : checkFreeLists(file, context);
}

namespace {

// Undoes a failed open once the cursors exist: the semaphore (mode 'S'), the cursors, any
// node the header load brought into the cache, and the OS file.
void abandonOpen(RecordFile* file, EngineContext* context) {
    releaseSemaphore(file);
    freeCursors(file, kIndexCount);
    dropAndCloseFile(file, &context->nodeCache);
}

}  // namespace

StatusCode openRecordFileEx(RecordFile* file, const char* name, FileOpenMode mode,
                            const RecordBufferSpec* buffer, uint8_t refuseUnclean,
                            EngineContext* context) {
    if (checkFileName(name) != kOk) return passError(kInvalidFileSpec);
    if (osOpenFile(&file->identity, name, mode) != 0) return passError(kCouldNotOpenFile);
    file->openMode = mode;
    StatusCode status = initRecordFile(file);
    if (status != kOk) {
        // No cursors were made, so only the OS file is given back.
        osCloseFile(&file->identity, mode);
        return status;
    }
    status = takeSemaphore(file);
    if (status != kOk) {
        abandonOpen(file, context);
        return status;
    }
    // Covers the header, the legacy index table and the free lists; whichever fails, the caller
    // gets the one header error.
    if (loadHeader(file, context) != kOk) {
        abandonOpen(file, context);
        return passError(kDiskErrorReadingHeader);
    }
    if (!inSharedMode(file) && file->inUse != 0 && refuseUnclean == 1) {
        abandonOpen(file, context);
        return passError(kFileNotClosedProperly);
    }
    if (takeUserSlot(file) != kOk) {
        abandonOpen(file, context);
        return passError(kCouldNotShareFile);
    }
    setFileState(file, kFileOpen);
    copyFileName(file->fileName, name);
    if (purgeOwnLocks(file, context) != kOk) {
        // Given back while the OS file is still open. The state was already set to open, so it is
        // set back as well.
        releaseUserSlot(file, file->userSlot);
        abandonOpen(file, context);
        setFileState(file, kFileClosed);
        return passError(kCouldNotClearSemaphores);
    }
    status = releaseSemaphore(file);
    if (status != kOk) return status;
    file->currentRecord = kNoRecord;
    file->lockedRecord = kNoRecord;
    file->options.option[kOptTestFieldDefs] = 1;
    file->options.option[kOptRefreshSegmentDefs] = 1;
    file->hasBufferSpec = buffer != nullptr;
    // Copied by value, so the caller's spec may be a local that ends after the call.
    file->bufferSpec = buffer ? *buffer : RecordBufferSpec{};
    return kOk;
}

StatusCode openRecordFile(RecordFile* file, const char* name, FileOpenMode mode,
                          EngineContext* context) {
    return openRecordFileEx(file, name, mode, nullptr, 1, context);
}

StatusCode closeRecordFile(RecordFile* file, EngineContext* context) {
    if (checkRecordFile(file) != kFileOpen) return passError(kFileNotOpen);
    return closeRecordFileInner(file, context);
}

StatusCode closeRecordFileInner(RecordFile* file, EngineContext* context) {
    const bool shared = inSharedMode(file);
    // Nothing has been released yet, so a caller that gets this error still has an open file.
    if (shared && takeSemaphore(file) != kOk) return passError(kFileLocked);
    if (shared) {
        releaseRecordLock(file, context);
        for (int16_t index = kFirstKeyIndex; index <= kLastKeyIndex; ++index)
            releaseCurrentLock(file, index, context);
    }
    // The first failure is the answer, but the close goes on: the file ends closed either way,
    // and a header or node that did not reach the disk leaves it marked in use.
    StatusCode failure = kOk;
    if (!shared && file->modified != 0) {
        failure = saveHeader(file, 1);
        const StatusCode table = saveIndexTable(file, context);
        if (failure == kOk) failure = table;
    }
    resetCursors(file);
    freeCursors(file, kIndexCount);
    if (shared) {
        dropFileNodes(file, &context->nodeCache);
    } else {
        const StatusCode written = closeFileNodes(file, &context->nodeCache);
        // Nodes left after a failed write are dropped, so that none stay cached for a file about
        // to close.
        if (written != kOk) dropFileNodes(file, &context->nodeCache);
        if (failure == kOk) failure = written;
        // The in-use mark goes last, once header, index table and nodes are written, because a
        // later exclusive open takes a cleared mark as a proper close.
        if (failure == kOk && file->inUse != 0) failure = clearInUse(file);
    }
    const StatusCode released = releaseSemaphore(file);
    if (failure == kOk) failure = released;
    releaseUserSlot(file, file->userSlot);
    const int closed = osCloseFile(&file->identity, file->openMode);
    setFileState(file, kFileClosed);
    if (failure == kOk && closed != 0) failure = passError(kCouldNotCloseFile);
    return failure;
}

}  // namespace tundril
