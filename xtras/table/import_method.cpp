// mImportFile: the records of a delimited text file appended to the table. The call shows
// itself and its three texts in the message window, and leaves the number of lines read in the
// database object's last error.
#include "table_module.h"
#include "table_script.h"

namespace quortable {

namespace {

inline constexpr char kImportMarker[] = " *** QuorTable_ImportCall *** \n";
constexpr int32_t kImportArgumentCount = 4;  // me, fileName, field_mark, rec_mark

void report(const MethodCall& call, const char* text) {
    host::ValueServices* values = call.values();
    if (values != nullptr) values->operations->reportMessage(values, text);
}

int32_t importWork(TableScript*, MethodCall& call, DescriptorLock& lock) {
    if (call.count() != kImportArgumentCount) return answerCode(call, kWrongArgumentCount);
    const TextArgument fileName(call, 1);
    const TextArgument fieldMark(call, 2);
    const TextArgument recordMark(call, 3);
    if (fileName.text() == nullptr || fieldMark.text() == nullptr || recordMark.text() == nullptr) {
        return answerCode(call, kArgumentRefused);
    }
    report(call, fileName.text());
    report(call, fieldMark.text());
    report(call, recordMark.text());
    // A date column is read in the locale's order, which the module loads once.
    tableDateLocale();
    const auto first = [](const TextArgument& mark) {
        return static_cast<uint8_t>(mark.text()[0]);
    };
    return answerCode(call, quordb::TBImportFile(lock.cursor, lock.descriptor, fileName.text(),
                                                 first(fieldMark), first(recordMark)));
}

}  // namespace

int32_t methodImportFile(DatabaseXtraInstance* instance, CallInfo* info) {
    // First of all, so that it shows even when the database cannot be reached.
    report(MethodCall(instance, info), kImportMarker);
    return runGuarded(instance, info, importWork);
}

}  // namespace quortable
