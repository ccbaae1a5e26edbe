// Making a new record file, and the options of its indexes. A creation writes a zeroed header
// area and a fresh header, grows the file by the minimum extend, closes it cleanly and opens it
// again in the caller's mode, so that the caller ends as after an ordinary open. A creation
// that fails once the OS file exists leaves no file behind; an existing file is never touched.
// Requires: the engine context is locked.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// Non-zero: the index keeps record counts, so that its records can be reached by logical
// number. Stored as the index's whole attribute byte (1 or 0).
using IndexOptions = uint8_t;

StatusCode createRecordFileEx(RecordFile* file, const char* name, FileOpenMode mode,
                              const RecordBufferSpec* buffer, EngineContext* context);
StatusCode createRecordFile(RecordFile* file, const char* name, FileOpenMode mode,
                            EngineContext* context);
StatusCode createRecordFileWithBuffer(RecordFile* file, const char* name, FileOpenMode mode,
                                      void* address, uint32_t size, EngineContext* context);
StatusCode createRecordFileWithBufferHandle(RecordFile* file, const char* name, FileOpenMode mode,
                                            GlobalHandle handle, uint32_t size,
                                            EngineContext* context);

// kFileNotOpen, kInvalidIndexNumber outside 1 to 40; otherwise 0 whatever the header write
// (not forced) gave.
StatusCode setIndexOptions(RecordFile* file, int16_t index, IndexOptions options);
StatusCode getIndexOptions(RecordFile* file, int16_t index, IndexOptions* options);

}  // namespace tundril
