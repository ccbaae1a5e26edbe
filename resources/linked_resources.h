// The resources that both database deliverables embed, as the module that links them carries
// them: on Windows resource scripts compiled into the module, natively the same entries as
// compiled-in tables.
#pragma once

#include "record_manager.h"

namespace quor_resources {

// The day and month names (string ids 1024 to 1067 English, 2024 to 2067 French).
extern const tundril::NativeString kDayMonthNames[];
extern const int kDayMonthNamesCount;
// The message table, RCDATA "MSGTABLE".
extern const tundril::NativeData kMessageTable;

// Natively: makes these resources those of the module of that file name (null: the program
// itself), as the loader would on Windows, where this does nothing.
void loadLinkedResources(const char* fileName);

}  // namespace quor_resources
