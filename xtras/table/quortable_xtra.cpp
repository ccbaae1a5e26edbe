// QuorTable's class table and what it hands the shared binding: its class, its method table,
// its handlers by selector, where the call's movie is kept, and that a failing `new` answers
// its code as the call's result.
#include "method_table.h"
#include "table_script.h"

namespace {

using namespace quortable;

constexpr binding::MethodHandler kHandlers[kMethodCount] = {
    methodNew,
    methodForget,
    methodGetv,
    methodSetv,
    methodImportFile,
    guarded<move<tundril::kStepFirst>>,
    guarded<move<tundril::kStepLast>>,
    guarded<move<tundril::kStepNext>>,
    guarded<move<tundril::kStepPrevious>>,
    guarded<goTo>,
    guarded<getPosition>,
    guarded<setIndex>,
    guarded<setCriteria>,
    guarded<orderBy>,
    guarded<selectRecords>,
    guarded<selectCount>,
    guarded<getField>,
    guarded<getFieldType>,
    guarded<setField>,
    guarded<getMedia>,
    guarded<setMedia>,
    guarded<recordWork<quordb::TBAddRecord>>,
    guarded<recordWork<quordb::TBEditRecord>>,
    guarded<recordWork<quordb::TBUpdateRecord>>,
    guarded<recordWork<quordb::TBDeleteRecord>>,
    guarded<status>,
    guarded<errorText>,
    methodCustom,
};

host::MovieServices** movieOf(DatabaseXtraInstance* instance) {
    return &scriptOf(instance)->movie;
}

constexpr host::XtraClass kClasses[] = {
    {&kTableScriptClassId, 1, sizeof(TableScript), createTableScript, destroyTableScript,
     binding::kDatabaseInterfaces, 2},
};

constexpr binding::DatabaseXtra kXtra{
    &kTableScriptClassId, kMethodTable, kHandlers, kMethodCount, movieOf, true,
};

constexpr host::ClassTable kClassTable{kClasses, 1};

}  // namespace

const binding::DatabaseXtra& binding::databaseXtra() { return kXtra; }
const host::ClassTable& host::xtraClassTable() { return kClassTable; }
