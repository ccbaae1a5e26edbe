/*
 * Opens and closes a record file that other holders may have open at the same time. The open holds
 * the file's semaphore while it loads the header, takes a user slot and purges locks. The close
 * takes the semaphore again to drop the cached nodes, then gives up the slot and the OS file.
 */
#include "shared_record_file.h"

#include "file_header.h"
#include "index_cursor.h"
#include "node_cache.h"
#include "record_file_open.h"
#include "record_lock.h"
#include "shared_mode.h"

namespace quor_test {

using namespace tundril;

namespace {

StatusCode openShared(RecordFile* f, EngineContext* context, const std::string& path) {
    f->identity = FileIdentity{};
    f->userSlot = kNoUserSlot;
    if (osOpenFile(&f->identity, path.c_str(), kOpenShared) != 0) return kCouldNotOpenFile;
    f->openMode = kOpenShared;
    StatusCode status = initRecordFile(f);
    // The semaphore comes before the header is read and the slot is chosen, so openers that follow
    // this order take turns.
    if (status == kOk) status = takeSemaphore(f);
    if (status == kOk && loadHeader(f, context) != kOk) status = kDiskErrorReadingHeader;
    if (status == kOk && takeUserSlot(f) != kOk) status = kCouldNotShareFile;
    if (status == kOk) {
        setFileState(f, kFileOpen);
        copyFileName(f->fileName, path.c_str());
        status = purgeOwnLocks(f, context);
        // The semaphore is given back even when the purge failed, and the purge's status is the
        // one kept.
        const StatusCode released = releaseSemaphore(f);
        if (status == kOk) status = released;
    }
    if (status != kOk) {
        releaseSemaphore(f);
        dropAndCloseFile(f, &context->nodeCache);
        freeCursors(f, kIndexCount);
    }
    return status;
}

}  // namespace

SharedRecordFile::SharedRecordFile(ScratchContext& context, const std::string& path)
    : context_(context), file_(std::make_unique<RecordFile>()) {
    openStatus_ = openShared(file_.get(), context_.get(), path);
    open_ = openStatus_ == kOk;
}

SharedRecordFile::~SharedRecordFile() {
    // A failed open has already been cleaned up in openShared, so there is nothing to close.
    if (open_) close();
}

StatusCode SharedRecordFile::close() {
    RecordFile* f = file_.get();
    // Cleared first, so the destructor does not close a second time after an explicit close.
    open_ = false;
    // A failure here is remembered but does not stop the remaining steps.
    StatusCode first = takeSemaphore(f);
    resetCursors(f);
    freeCursors(f, kIndexCount);
    dropFileNodes(f, context_.cache());
    const StatusCode released = releaseSemaphore(f);
    if (first == kOk) first = released;
    releaseUserSlot(f, f->userSlot);
    if (osCloseFile(&f->identity, kOpenShared) != 0 && first == kOk) first = kCouldNotCloseFile;
    setFileState(f, kFileClosed);
    return first;
}

}  // namespace quor_test
