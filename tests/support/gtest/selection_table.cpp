/*
 * Builds a record file with a test's own fields and indexes and drives it through the engine's
 * record operations. The constructor creates the file, add stores the definition's current values,
 * and walk reads back the order an index gives. All calls share one engine context and the file's
 * currentRecord, which add and walk both change.
 */
#include "selection_table.h"

#include "guarded_key_operations.h"
#include "key_operations.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"

namespace quor_test {

using namespace tundril;

SelectionTable::SelectionTable(const std::vector<FieldType>& types,
                               const std::vector<IndexSpec>& indexes)
    : context_(16),
      path_("selection"),
      file_(std::make_unique<RecordFile>()),
      def_(types, indexes) {
    // The file is not created without a context, and the destructor closes it just when both
    // succeeded.
    ok_ = context_.get() != nullptr &&
          createRecordFile(file_.get(), path_.c_str(), kOpenExclusive, context_.get()) == kOk;
}

SelectionTable::~SelectionTable() {
    if (ok_) closeRecordFile(file_.get(), context_.get());
}

uint32_t SelectionTable::add() {
    if (addRecord(file_.get(), def_.get(), context_.get()) != kOk) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(file_->currentRecord);
}

std::vector<uint32_t> SelectionTable::walk(int16_t index, StepDirection direction) {
    std::vector<uint32_t> numbers;
    // The first step lands on an end of the index and later ones move on from there. Any status
    // but kOk ends the walk, so a failure looks like the end.
    StepDirection step = direction == kStepNext ? kStepFirst : kStepLast;
    while (positionRecord(file_.get(), index, step, context_.get()) == kOk) {
        numbers.push_back(static_cast<uint32_t>(file_->currentRecord));
        step = direction;
    }
    return numbers;
}

StatusCode SelectionTable::dropImage(uint32_t recordNumber) {
    // Entries of the data index carry no key.
    return deleteKeyChecked(file_.get(), static_cast<int16_t>(file_->dataIndexNo), nullptr,
                            recordNumber, context_.get());
}

}  // namespace quor_test
