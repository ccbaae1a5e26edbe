// What QuorTable takes from its own module: the message table of mError and the day and month
// names of its date texts, with its own module-wide copy of the [intl] date settings.
#pragma once

#include <cstdint>

#include "database.h"

namespace quortable {

// The file name the Xtra ships under; the module is found by it.
inline constexpr char kModuleFileName[] = "QuorTable.X32";

// Makes this module's resources reachable by its file name (natively; nothing on Windows).
void prepareTableModule();

// The text of a code from this module's message table, or "" (at most capacity - 1 chars).
void tableErrorText(int16_t code, char* text, int capacity);

// This module's date settings and names, loaded before the first date text or reading.
const quordb::DateLocale& tableDateLocale();

}  // namespace quortable
