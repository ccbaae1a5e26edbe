// A record file opened in the shared mode 'S' on an existing path, as a shared open does it:
// the semaphore for the open, the header, a user slot, the purge of the locks an earlier holder
// of that slot left behind, then the semaphore given back. Several
// of them (in one process or in several) may hold one file at once; each has its own engine
// context.
#pragma once

#include <memory>
#include <string>

#include "record_file.h"
#include "scratch_record_file.h"

namespace quor_test {

class SharedRecordFile {
public:
    SharedRecordFile(ScratchContext& context, const std::string& path);
    ~SharedRecordFile();
    SharedRecordFile(const SharedRecordFile&) = delete;
    SharedRecordFile& operator=(const SharedRecordFile&) = delete;

    // What the open answered; the file is usable only when it is 0.
    tundril::StatusCode openStatus() const { return openStatus_; }
    tundril::RecordFile* get() const { return file_.get(); }
    tundril::RecordFile* operator->() const { return file_.get(); }

    // The shared close: semaphore, cached nodes dropped, semaphore and slot given back, OS
    // file closed. Answers the first failure.
    tundril::StatusCode close();

private:
    ScratchContext& context_;
    std::unique_ptr<tundril::RecordFile> file_;
    tundril::StatusCode openStatus_;
    bool open_ = false;
};

}  // namespace quor_test
