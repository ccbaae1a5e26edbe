// Opening and closing a record file as a whole: the OS file, the defaults and cursors of the
// open-file block, the header, and in mode 'S' the semaphore and the user slot. A close saves
// the header, writes back the file's cached nodes and only then clears the in-use mark on disk.
// Requires: the engine context is locked; one operation at a time on the caller's thread.
#pragma once

#include <cstdint>

#include "platform.h"
#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// At open after initRecordFile: the header into the block, then the legacy index table and the
// free lists checked; kDiskErrorReadingHeader for any read failure of the header.
StatusCode loadHeader(RecordFile* file, EngineContext* context);

// refuseUnclean 1 answers kFileNotClosedProperly for a file whose header is still marked in
// use; 0 opens it as it is. Every failure leaves the OS file closed and no cursors behind.
// The buffer spec, when given, is copied into the block.
StatusCode openRecordFileEx(RecordFile* file, const char* name, FileOpenMode mode,
                            const RecordBufferSpec* buffer, uint8_t refuseUnclean,
                            EngineContext* context);
StatusCode openRecordFile(RecordFile* file, const char* name, FileOpenMode mode,
                          EngineContext* context);

// kFileNotOpen unless the block is open; otherwise closeRecordFileInner.
StatusCode closeRecordFile(RecordFile* file, EngineContext* context);
// The close itself. The OS file is closed and the block released on every path; a failed save
// of the header or write-back of a node is answered and leaves the in-use mark on disk, so the
// next open refuses the file rather than trust it.
StatusCode closeRecordFileInner(RecordFile* file, EngineContext* context);

}  // namespace tundril
