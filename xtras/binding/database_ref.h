// The block a DatabaseRef names: a database object's descriptor followed by a signature that
// says the descriptor is alive. A DatabaseRef handed in from Lingo is an integer that may name
// anything; it is used only when its handle locks, has exactly the size of this block and
// carries the signature, which the owner clears before it disposes of the handle. Both
// database Xtras build this one definition, so the check means the same in each.
#pragma once

#include <cstdint>

#include "database.h"
#include "host_interfaces.h"

namespace binding {

struct DatabaseBlock {
    quordb::DatabaseDescriptor descriptor;
    uint32_t signature;
};

void markDescriptorLive(DatabaseBlock* block);
// After this the block's handle names no database, whoever holds it.
void retireDescriptor(DatabaseBlock* block);
bool isLiveDescriptor(const DatabaseBlock* block);

// The descriptor the reference names, locked; null (nothing left locked) when it names none.
quordb::DatabaseDescriptor* lockDatabaseRef(host::HandleServices* handles, host::HostHandle ref);
void unlockDatabaseRef(host::HandleServices* handles, host::HostHandle ref);

}  // namespace binding
