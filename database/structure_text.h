// The structure text of an open database: its file, format version, and each table's fields
// and indexes with their segments, in catalogue order. Lines are separated by a carriage
// return written at the start of each line; the text does not end with one.
#pragma once

#include <cstdint>

#include "descriptor.h"

namespace quordb {

// At most this many tables are listed, the first in name order.
constexpr int kMaxListedTables = 40;

// The text in a new Windows global memory block of its length + 1 bytes, which the caller
// frees; none when not even the first byte can be had. A failure ends the text with an error
// line naming the code; nothing built before it is lost.
GlobalHandle dumpStructure(DatabaseDescriptor* db);
// Inserts the first count characters of text (all when count is longer, none when it is 0)
// at position, or at the end when position lies beyond it; the block keeps its handle. A
// block that cannot grow keeps its text.
void insertText(GlobalHandle block, int32_t position, const char* text, int32_t count);
// The fixed creation line; the file name plays no part. buffer takes 64 bytes.
void creationLine(const char* fileName, char* buffer);

}  // namespace quordb
