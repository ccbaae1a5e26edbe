// Read and write brackets: every operation of the record manager runs inside one. In the
// exclusive modes a read bracket does nothing and a write bracket only counts its nesting; the
// end of the outermost write bracket marks the file in use, commits and flushes as the file's
// options say. In mode 'S' the outermost bracket holds the file semaphore and re-reads the
// header, and the outermost write exit saves the header and writes back the dirty nodes.
// Requires: every enter is paired with the leave of the same kind; brackets of the two kinds
// may nest inside each other.
#pragma once

#include "record_file.h"
#include "status.h"

namespace tundril {

struct EngineContext;

// A bracket that fails to open leaves its nesting unchanged and does not hold the semaphore.
StatusCode enterRead(RecordFile* file, EngineContext* context);
StatusCode leaveRead(RecordFile* file);
StatusCode enterWrite(RecordFile* file, EngineContext* context);
// The first failure of the outermost exit, else 0. In mode 'S' the semaphore is released
// there even when an earlier step failed.
StatusCode leaveWrite(RecordFile* file, EngineContext* context);

// Writes back the file's dirty nodes and, when that succeeded, clears the in-use mark on disk.
// kFileNotOpen when the file is not open; kInvalidForOpenMode in mode 'S' (nothing written).
StatusCode flushRecordFile(RecordFile* file, EngineContext* context);

}  // namespace tundril
