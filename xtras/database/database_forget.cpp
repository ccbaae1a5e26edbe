// The end of a database object: `forget`, and the class's destroy operation, which does
// forget's work for an object the script never forgot.
#include "database_script.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;

ScriptDescriptor::ScriptDescriptor(DatabaseScript* script, HandleServices* handles) {
    if (!handles || script->databaseRef == host::kNoHandle) return;
    void* block = handles->operations->lockHandle(handles, script->databaseRef);
    if (!block) return;
    handles_ = handles;
    handle_ = script->databaseRef;
    auto* held = static_cast<DatabaseBlock*>(block);
    if (isLiveDescriptor(held)) block_ = held;
}

ScriptDescriptor::~ScriptDescriptor() {
    if (handles_) handles_->operations->unlockHandle(handles_, handle_);
}

namespace {

// A schema still under construction is built; one that cannot be built leaves no file, for
// nothing could open it and a new creation of its name would be refused.
void finishSchema(DatabaseDescriptor* descriptor) {
    if (descriptor->state != kStateBuilding) return;
    const bool building = descriptor->pendingSchema != nullptr;
    if (buildSchema(descriptor) != kOk && building) {
        closeDatabase(descriptor);
        osDeleteFile(descriptor->fileName);
    }
}

}  // namespace

void endDatabaseObject(DatabaseScript* script) {
    HandleServices* handles = script->base.services.handles;
    const HostHandle ref = script->databaseRef;
    if (ref == host::kNoHandle || !handles) return;
    {
        ScriptDescriptor access(script, handles);
        if (DatabaseDescriptor* descriptor = access.get()) {
            finishSchema(descriptor);
            closeDatabase(descriptor);
            releaseDescriptor(descriptor);
            // A DatabaseRef kept by a script now names nothing.
            retireDescriptor(access.block());
            handles->operations->unlockHandle(handles, ref);  // the lock `new` took
        }
    }
    handles->operations->disposeHandle(handles, ref);
    script->databaseRef = host::kNoHandle;
}

int32_t methodForget(DatabaseXtraInstance* instance, CallInfo*) {
    endDatabaseObject(scriptOf(instance));
    return kOk;
}

host::HostStatus HOST_CALL createDatabaseScript(host::ClassInstance* instance) {
    reinterpret_cast<DatabaseScript*>(instance)->databaseRef = host::kNoHandle;
    return binding::acquireHostServices(instance);
}

host::HostStatus HOST_CALL destroyDatabaseScript(host::ClassInstance* instance) {
    endDatabaseObject(reinterpret_cast<DatabaseScript*>(instance));
    return binding::releaseHostServices(instance);
}

}  // namespace quorbase
