// The database object of QuorBase: its class instance (the shared binding's instance and the
// DatabaseRef, the host handle of the object's descriptor), its methods by selector, and the
// guard through which a method reaches the descriptor.
// Requires: one host thread; the descriptor handle stays locked from `new` to `forget`.
#pragma once

#include <cstdint>

#include "creation_path.h"
#include "database_binding.h"
#include "database_ref.h"
#include "method_call.h"

namespace quorbase {

using binding::DatabaseBlock;
using binding::DatabaseXtraInstance;
using binding::MethodCall;
using binding::TextArgument;
using host::CallInfo;
using host::HandleServices;
using host::HostHandle;
using host::ValueServices;
using quordb::DatabaseDescriptor;
using tundril::StatusCode;

struct DatabaseScript {
    DatabaseXtraInstance base;
    HostHandle databaseRef;  // none before `new` allocated it and after `forget`
};

inline constexpr host::Identifier kDatabaseScriptClassId =
    host::makeIdentifier("230C6E56-4A0F-11CF-A10B-080007F698FD");

// The object's own descriptor for one method: locked on entry (the lock nests in the one that
// `new` holds), unlocked on every way out. No descriptor before `new` or after `forget`.
class ScriptDescriptor {
public:
    ScriptDescriptor(DatabaseScript* script, HandleServices* handles);
    ~ScriptDescriptor();
    ScriptDescriptor(const ScriptDescriptor&) = delete;
    ScriptDescriptor& operator=(const ScriptDescriptor&) = delete;

    DatabaseDescriptor* get() const { return block_ ? &block_->descriptor : nullptr; }
    DatabaseBlock* block() const { return block_; }

private:
    HandleServices* handles_ = nullptr;
    HostHandle handle_ = host::kNoHandle;
    DatabaseBlock* block_ = nullptr;
};

int32_t methodNew(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodForget(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodGetRef(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodCreateTable(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodCreateField(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodCreateIndex(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodBuild(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodGetDBVersion(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodStatus(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodSetPassword(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodDumpStructure(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodError(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodCustom(DatabaseXtraInstance* instance, CallInfo* call);

// forget's work: builds a schema still under construction (a schema that cannot be built
// leaves no file), closes the database, frees what the descriptor holds and disposes of its
// handle. Also run when the host destroys an object that was never forgotten.
void endDatabaseObject(DatabaseScript* script);

// The create operation of the class: the host need not clear a new instance, and `new` may be
// refused before it stores a DatabaseRef, so the instance starts without one.
host::HostStatus HOST_CALL createDatabaseScript(host::ClassInstance* instance);
// The destroy operation of the class: an object the script did not forget is forgotten first,
// so that its file is closed cleanly; then the host services are released.
host::HostStatus HOST_CALL destroyDatabaseScript(host::ClassInstance* instance);

// This Xtra's module, whose resources hold the message table and the day and month names.
tundril::ModuleHandle quorBaseModule();

inline DatabaseScript* scriptOf(DatabaseXtraInstance* instance) {
    return reinterpret_cast<DatabaseScript*>(instance);
}

}  // namespace quorbase
