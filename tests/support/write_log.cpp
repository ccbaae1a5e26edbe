/*
 * Hooks a static observer into the file layer; it reaches the live log through one shared pointer
 * and appends each transfer to the list of its handle. A write's entry is completed later by
 * settle(), so at most one write is pending at a time.
 */
#include "write_log.h"

#include "platform.h"

namespace quor_test {

namespace {
WriteLog* active = nullptr;
}  // namespace

WriteLog::WriteLog() : previous_(tundril::setFileIoObserver(&observe)) {
    active = this;
}

WriteLog::~WriteLog() {
    tundril::setFileIoObserver(previous_);
    active = nullptr;
}

void WriteLog::settle() {
    if (!pending_) return;
    pending_ = false;
    LoggedTransfer& write = transfers_[pendingHandle_].back();
    write.bytes.assign(static_cast<size_t>(write.n), 0);
    // Straight from the platform layer, which no observer sees.
    const int32_t got =
        tundril::osReadAt(pendingHandle_, write.offset, write.bytes.data(), write.n, 0);
    // A short read keeps what arrived, say 100 of 512 bytes; a failed one leaves none.
    write.bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
}

void WriteLog::observe(tundril::OsFileHandle handle, tundril::FileIoKind kind, int64_t offset,
                       int32_t n) {
    if (active) {
        // Must come before the new entry is added, because settle() fills the last entry of the
        // pending file.
        active->settle();
        active->transfers_[handle].push_back({kind, offset, n, {}});
        if (kind == tundril::FileIoKind::kWrite) {
            active->pending_ = true;
            active->pendingHandle_ = handle;
        }
        if (active->previous_) active->previous_(handle, kind, offset, n);
    }
}

std::vector<LoggedTransfer> WriteLog::take(tundril::OsFileHandle handle) {
    settle();
    std::vector<LoggedTransfer> taken;
    taken.swap(transfers_[handle]);
    return taken;
}

}  // namespace quor_test
