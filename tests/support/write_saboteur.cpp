/*
 * Arms a one-shot observer that swaps a record file's handle just before a chosen write. The
 * observer is a plain function, so its state sits in one global target, which the constructor
 * fills before hooking in and the destructor clears after unhooking.
 */
#include "write_saboteur.h"

#include <fstream>

#include "platform.h"

namespace quor_test {

namespace {

struct Target {
    tundril::RecordFile* file = nullptr;
    const char* path = nullptr;
    const char* placeholderPath = nullptr;
    tundril::FileIdentity placeholder;
    int64_t fromOffset = 0;
    bool fired = false;
};

Target gTarget;

void observe(tundril::OsFileHandle handle, tundril::FileIoKind kind, int64_t offset, int32_t) {
    Target& t = gTarget;
    // With fromOffset 1024, a write at 512 passes and one at 1024 fires.
    if (t.fired || !t.file || handle != t.file->identity.handle ||
        kind != tundril::FileIoKind::kWrite || offset < t.fromOffset)
        return;
    t.fired = true;
    tundril::osCloseFile(&t.file->identity, tundril::kOpenExclusive);
    // Opened ahead of the record file so that it can take the freed handle: the write under way
    // then meets a read-only file, not the reopened one.
    tundril::osOpenFile(&t.placeholder, t.placeholderPath, tundril::kOpenReadOnly);
    tundril::osOpenFile(&t.file->identity, t.path, tundril::kOpenExclusive);
}

}  // namespace

WriteSaboteur::WriteSaboteur(tundril::RecordFile* file, const char* path, int64_t fromOffset) {
    std::ofstream(placeholder_.str()) << "placeholder";
    gTarget = Target{};
    gTarget.file = file;
    gTarget.path = path;
    gTarget.placeholderPath = placeholder_.c_str();
    gTarget.fromOffset = fromOffset;
    previous_ = tundril::setFileIoObserver(&observe);
}

WriteSaboteur::~WriteSaboteur() {
    tundril::setFileIoObserver(previous_);
    tundril::osCloseFile(&gTarget.placeholder, tundril::kOpenReadOnly);
    gTarget = Target{};
}

bool WriteSaboteur::fired() const {
    return gTarget.fired;
}

}  // namespace quor_test
