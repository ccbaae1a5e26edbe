// Makes one write of an open record file fail: the first at or after an offset. The file's OS
// handle is closed under that write and the file opened again into the block, so that every
// later write reaches the disk. A read-only placeholder takes the old handle's place, should the
// system hand the same number out again. Cached nodes stay filed under the old handle, so a
// test that arms it keeps no node dirty in the cache (nodes written at once).
#pragma once

#include <cstdint>

#include "record_file.h"
#include "record_file_io.h"
#include "temp_path.h"

namespace quor_test {

class WriteSaboteur {
public:
    WriteSaboteur(tundril::RecordFile* file, const char* path, int64_t fromOffset);
    ~WriteSaboteur();
    WriteSaboteur(const WriteSaboteur&) = delete;
    WriteSaboteur& operator=(const WriteSaboteur&) = delete;

    bool fired() const;

private:
    TempPath placeholder_{"placeholder"};
    tundril::FileIoObserver previous_;
};

}  // namespace quor_test
