// The texts of status codes, from the message table "MSGTABLE" that both database
// deliverables embed: entries of a 16-bit little-endian code and a zero-terminated text,
// closed by code 0 with the empty text. Each deliverable reads its own module's table.
#pragma once

#include <cstdint>

#include "record_manager.h"

namespace quordb {

// The longest text and its terminator fit in what the callers pass.
constexpr int kErrorTextCapacity = 120;

// Fills text with the code's text, at most capacity - 1 characters and a terminator, or with
// the empty text when the module has no table or the table no entry of the code. Writes
// nothing for a capacity below 1; never reads past the resource's end.
void getErrorText(int16_t code, char* text, int32_t capacity, tundril::ModuleHandle module);

}  // namespace quordb
