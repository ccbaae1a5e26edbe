// Read and write brackets in every open mode.
#include "brackets.h"

#include "check_args.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "node_cache.h"
#include "shared_mode.h"

namespace tundril {

namespace {

// The outermost entry in mode 'S': take the semaphore, then catch up with other processes.
// A failed refresh gives the semaphore back, or every other process would be locked out.
StatusCode takeAndRefresh(RecordFile* file, EngineContext* context, bool refresh) {
    StatusCode status = takeSemaphore(file);
    if (status != kOk || !refresh) return status;
    status = refreshSharedState(file, context);
    if (status != kOk) releaseSemaphore(file);
    return status;
}

// The shared outermost write exit: everything this process changed reaches the file before
// another process may enter.
StatusCode finishSharedWrite(RecordFile* file, EngineContext* context) {
    StatusCode status = kOk;
    if (file->modified != 0) status = saveHeader(file, 1);
    const StatusCode flushed = flushFileNodes(file, &context->nodeCache);
    if (status == kOk) status = flushed;
    const int committed = osCommit(file->identity.handle);
    if (status == kOk && committed != 0) status = static_cast<StatusCode>(committed);
    if (file->readNesting == 0) {
        const StatusCode released = releaseSemaphore(file);
        if (status == kOk) status = released;
    }
    return status;
}

}  // namespace

StatusCode enterRead(RecordFile* file, EngineContext* context) {
    if (!inSharedMode(file)) return kOk;
    if (file->readNesting == 0 && file->writeNesting == 0) {
        const StatusCode status = takeAndRefresh(file, context, true);
        if (status != kOk) return status;
    }
    ++file->readNesting;
    return kOk;
}

StatusCode leaveRead(RecordFile* file) {
    if (!inSharedMode(file)) return kOk;
    --file->readNesting;
    if (file->readNesting == 0 && file->writeNesting == 0) return releaseSemaphore(file);
    return kOk;
}

StatusCode enterWrite(RecordFile* file, EngineContext* context) {
    if (inSharedMode(file) && file->writeNesting == 0) {
        const StatusCode status = takeAndRefresh(file, context, file->readNesting == 0);
        if (status != kOk) return status;
    }
    ++file->writeNesting;
    return kOk;
}

StatusCode leaveWrite(RecordFile* file, EngineContext* context) {
    --file->writeNesting;
    if (file->writeNesting != 0) return kOk;
    const bool shared = inSharedMode(file);
    StatusCode status = kOk;
    if (shared) {
        status = finishSharedWrite(file, context);
    } else {
        // The mark is only a hint for the next open; the changes themselves are in place.
        if (isInUseMarkDue(file)) markInUse(file);
        if (isOptionOn(file, kOptCommitAfterWriteBracket)) {
            status = static_cast<StatusCode>(osCommit(file->identity.handle));
        }
    }
    if (status == kOk && isOptionOn(file, kOptFileIdHookAfterWriteBracket)) {
        status = static_cast<StatusCode>(osFileIdHook(file->identity.fileId));
    }
    if (status == kOk && isOptionOn(file, kOptFlushAfterWriteBracket) && !shared) {
        status = flushRecordFile(file, context);
    }
    return status;
}

StatusCode flushRecordFile(RecordFile* file, EngineContext* context) {
    StatusCode status = checkArgs(file, kLockIndex, nullptr, 0, kDuplicateKeys);
    if (status != kOk) return status;
    if (inSharedMode(file)) return passError(kInvalidForOpenMode);
    status = flushFileNodes(file, &context->nodeCache);
    if (status == kOk && file->inUse != 0) status = clearInUse(file);
    if (status != kOk) return status;
    return static_cast<StatusCode>(osFileIdHook(file->identity.fileId));
}

}  // namespace tundril
