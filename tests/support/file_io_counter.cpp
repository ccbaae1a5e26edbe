/*
 * Every transfer the engine reports to its observer hook is appended to a list in call order, and
 * the counts are worked out by filtering that list when asked. The static observer reaches the
 * living counter through a file-level pointer, and destruction puts the previous observer back.
 */
#include "file_io_counter.h"

#include "record_file_io.h"

namespace quor_test {

namespace {
FileIoCounter* active = nullptr;
// Zero is a real offset, used for the header counts, so the value for no filter has to be
// negative.
constexpr int64_t kAnyOffset = -1;
}  // namespace

FileIoCounter::FileIoCounter() : previous_(tundril::setFileIoObserver(&observe)) {
    active = this;
}

FileIoCounter::~FileIoCounter() {
    tundril::setFileIoObserver(previous_);
    active = nullptr;
}

void FileIoCounter::observe(tundril::OsFileHandle handle, tundril::FileIoKind kind, int64_t offset,
                            int32_t n) {
    // The observer is installed before active is set, so a report may find no counter and is then
    // dropped.
    if (active) active->transfers_.push_back({handle, kind, offset, n});
}

int FileIoCounter::count(tundril::FileIoKind kind, int64_t offset) const {
    int total = 0;
    for (const FileTransfer& t : transfers_)
        if (t.kind == kind && (offset == kAnyOffset || t.offset == offset)) ++total;
    return total;
}

int FileIoCounter::reads() const {
    return count(tundril::FileIoKind::kRead, kAnyOffset);
}
int FileIoCounter::writes() const {
    return count(tundril::FileIoKind::kWrite, kAnyOffset);
}
int FileIoCounter::headerWrites() const {
    return count(tundril::FileIoKind::kWrite, 0);
}
int FileIoCounter::headerReads() const {
    return count(tundril::FileIoKind::kRead, 0);
}

int FileIoCounter::nodeWrites(int32_t node) const {
    return count(tundril::FileIoKind::kWrite, tundril::nodeOffset(node));
}

int FileIoCounter::nodeReads(int32_t node) const {
    return count(tundril::FileIoKind::kRead, tundril::nodeOffset(node));
}

// The other counts mix the transfers of all files; this one is for tests with several open.
int FileIoCounter::writesOf(tundril::OsFileHandle handle) const {
    int total = 0;
    for (const FileTransfer& t : transfers_)
        if (t.kind == tundril::FileIoKind::kWrite && t.handle == handle) ++total;
    return total;
}

}  // namespace quor_test
