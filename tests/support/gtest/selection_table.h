// A table for selection tests: a new record file on a scratch path with the indexes of a test
// definition, records added through the record operations, and the walk of an index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "btree.h"
#include "record_file.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_definition.h"

namespace quor_test {

class SelectionTable {
public:
    SelectionTable(const std::vector<tundril::FieldType>& types,
                   const std::vector<IndexSpec>& indexes);
    ~SelectionTable();
    SelectionTable(const SelectionTable&) = delete;
    SelectionTable& operator=(const SelectionTable&) = delete;

    bool ok() const { return ok_ && def_.ok(); }
    TestDefinition& def() { return def_; }
    tundril::RecordFile* file() { return file_.get(); }
    tundril::EngineContext* context() { return context_.get(); }

    // Adds a record of the definition's current values; its number, or all ones on failure.
    uint32_t add();
    // The record numbers of an index from its first entry on (next) or its last back (previous).
    std::vector<uint32_t> walk(int16_t index, tundril::StepDirection direction);
    // Removes a record's image from the data index and leaves its keys.
    tundril::StatusCode dropImage(uint32_t recordNumber);

private:
    ScratchContext context_;
    TempPath path_;
    std::unique_ptr<tundril::RecordFile> file_;
    TestDefinition def_;
    bool ok_ = false;
};

}  // namespace quor_test
