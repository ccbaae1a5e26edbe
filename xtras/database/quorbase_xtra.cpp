// QuorBase's class table and what it hands the shared binding: its class, its method table
// and its handlers by selector.
#include "database_script.h"
#include "method_table.h"

namespace {

using namespace quorbase;

constexpr binding::MethodHandler kHandlers[kMethodCount] = {
    methodNew,           methodForget, methodGetRef,       methodCreateTable, methodCreateField,
    methodCreateIndex,   methodBuild,  methodGetDBVersion, methodStatus,      methodSetPassword,
    methodDumpStructure, methodError,  methodCustom,
};

constexpr host::XtraClass kClasses[] = {
    {&kDatabaseScriptClassId, 1, sizeof(DatabaseScript), createDatabaseScript,
     destroyDatabaseScript, binding::kDatabaseInterfaces, 2},
};

constexpr binding::DatabaseXtra kXtra{
    &kDatabaseScriptClassId, kMethodTable, kHandlers, kMethodCount, nullptr, false,
};

constexpr host::ClassTable kClassTable{kClasses, 1};

}  // namespace

const binding::DatabaseXtra& binding::databaseXtra() {
    return kXtra;
}
const host::ClassTable& host::xtraClassTable() {
    return kClassTable;
}
