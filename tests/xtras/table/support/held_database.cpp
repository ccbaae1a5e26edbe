// A database held as a database object holds one (see held_database.h).
#include "held_database.h"

namespace quortable_test {

// Builds a live database reference in steps, each taken only if the one before succeeded, and
// forget() takes it down again. The handle stays locked in between, because block_ points into its
// memory. status_ starts as a lock failure, so opened() is false when the lock gives null.
HeldDatabase::HeldDatabase(host::HandleServices* handles, const char* path,
                           quordb::DatabaseOpenMode mode)
    : handles_(handles) {
    ref_ = handles_->operations->newHandle(handles_, sizeof(binding::DatabaseBlock));
    block_ = static_cast<binding::DatabaseBlock*>(handles_->operations->lockHandle(handles_, ref_));
    if (block_ == nullptr) return;
    status_ = quordb::initDescriptor(&block_->descriptor);
    if (status_ == 0) status_ = quordb::openDatabase(&block_->descriptor, path, mode, "");
    if (status_ == 0) binding::markDescriptorLive(block_);
}

void HeldDatabase::forget() {
    if (block_ == nullptr) return;
    // Retired before the close, so the block is never marked live over a closed database.
    binding::retireDescriptor(block_);
    quordb::closeDatabase(&block_->descriptor);
    quordb::releaseDescriptor(&block_->descriptor);
    handles_->operations->unlockHandle(handles_, ref_);
    handles_->operations->disposeHandle(handles_, ref_);
    // Makes a second call, such as the destructor's after an explicit forget(), do nothing.
    block_ = nullptr;
}

HeldDatabase::~HeldDatabase() { forget(); }

std::string withRef(const std::string& script, host::HostHandle ref) {
    std::string out = script;
    const std::string number = std::to_string(ref);
    // The search resumes at the number just written; digits cannot form "@REF", so the loop ends.
    // With reference 12, "f(@REF)" becomes "f(12)".
    for (size_t at = out.find("@REF"); at != std::string::npos; at = out.find("@REF", at))
        out.replace(at, 4, number);
    return out;
}

}  // namespace quortable_test
