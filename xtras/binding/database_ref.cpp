// The live descriptor block behind a DatabaseRef (see database_ref.h).
#include "database_ref.h"

namespace binding {

namespace {
constexpr uint32_t kLiveSignature = 0x51624442;  // "QbDB"
}  // namespace

void markDescriptorLive(DatabaseBlock* block) { block->signature = kLiveSignature; }

void retireDescriptor(DatabaseBlock* block) { block->signature = 0; }

bool isLiveDescriptor(const DatabaseBlock* block) { return block->signature == kLiveSignature; }

quordb::DatabaseDescriptor* lockDatabaseRef(host::HandleServices* handles, host::HostHandle ref) {
    if (!handles || ref == host::kNoHandle) return nullptr;
    auto* block = static_cast<DatabaseBlock*>(handles->operations->lockHandle(handles, ref));
    if (!block) return nullptr;
    if (handles->operations->getHandleSize(handles, ref) != sizeof(DatabaseBlock) ||
        !isLiveDescriptor(block)) {
        handles->operations->unlockHandle(handles, ref);
        return nullptr;
    }
    return &block->descriptor;
}

void unlockDatabaseRef(host::HandleServices* handles, host::HostHandle ref) {
    if (handles) handles->operations->unlockHandle(handles, ref);
}

}  // namespace binding
