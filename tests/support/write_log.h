// Logs every transfer the engine makes to record files while it lives, file by file, with the
// bytes of each write as they reached the file, so that two runs of the same work on two files
// can be compared write by write. One log at a time; it passes each transfer on to the
// observer that was set before it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "record_file_io.h"

namespace quor_test {

struct LoggedTransfer {
    tundril::FileIoKind kind;
    int64_t offset;
    int32_t n;
    std::vector<uint8_t> bytes;  // of a write, read back from the file once it was done

    bool operator==(const LoggedTransfer&) const = default;
};

class WriteLog {
public:
    WriteLog();
    ~WriteLog();
    WriteLog(const WriteLog&) = delete;
    WriteLog& operator=(const WriteLog&) = delete;

    // The transfers of one file since the last take, in order.
    std::vector<LoggedTransfer> take(tundril::OsFileHandle handle);

private:
    static void observe(tundril::OsFileHandle handle, tundril::FileIoKind kind, int64_t offset,
                        int32_t n);
    // The observer sees a write before it happens: its bytes are read back at the next
    // transfer, or when the log is taken.
    void settle();

    std::map<tundril::OsFileHandle, std::vector<LoggedTransfer>> transfers_;
    tundril::OsFileHandle pendingHandle_ = nullptr;
    bool pending_ = false;
    tundril::FileIoObserver previous_;
};

}  // namespace quor_test
