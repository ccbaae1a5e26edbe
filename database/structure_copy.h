// The structure copy of a clone: every field record and index-segment record of an open
// database added to a new one in its building phase, whose password record stays its own.
#pragma once

#include "descriptor.h"

namespace quordb {

// Requires: the source is open; the target's file is open read-write with its password record
// written and its pending schema allocated. Ends the target's building phase whatever happens:
// its file is closed and its pending schema freed. The first failing search, read, step or add
// is the answer, else the close's.
StatusCode copyStructure(DatabaseDescriptor* source, DatabaseDescriptor* target);

}  // namespace quordb
