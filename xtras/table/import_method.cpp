// mImportFile: the records of a delimited text file appended to the table. Not carried by
// this build yet: the call answers that the method is not implemented and touches nothing.
#include "table_script.h"

namespace quortable {

int32_t methodImportFile(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    return answerCode(call, kMethodNotImplemented);
}

}  // namespace quortable
