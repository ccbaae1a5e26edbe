// The table object's life and the methods that neither move, select, read or write fields,
// exchange media nor edit records: new, forget, getv, setv, mStatus, mError and mCustom; the
// DescriptorLock and the frame of the guarded methods.
#include "database_ref.h"
#include "table_module.h"
#include "table_script.h"

namespace quortable {

namespace {

inline constexpr char kCustomText[] =
    "Reserve for custom feature. Call Norvane for further details.";

void releaseKeptValue(TableScript* script) {
    host::ValueServices* values = script->base.services.values;
    if (script->keptValue.type != 0 && values != nullptr)
        values->operations->valueRelease(values, &script->keptValue);
    script->keptValue = HostValue{0, 0};
}

// Opens the table on the locked descriptor; the table array is locked for the open.
int32_t openTable(TableScript* script, quordb::DatabaseDescriptor* descriptor, const char* name) {
    void* tables = nullptr;
    if (descriptor->tables != nullptr) {
        tables = tundril::lockGlobalHandle(descriptor->tables);
        if (tables == nullptr) return tundril::kCouldNotLockHandle;
    }
    script->cursor = quordb::TableCursor{};
    const int32_t code = quordb::TBOpenTable(&script->cursor, descriptor, name, tables);
    if (tables != nullptr) tundril::unlockGlobalHandle(descriptor->tables);
    return code;
}

}  // namespace

DescriptorLock::DescriptorLock(TableScript* owner) : cursor(&owner->cursor), owner_(owner) {
    if (owner->state != kOpen) {
        status = quordb::kTableDoesNotExist;
        return;
    }
    descriptor = binding::lockDatabaseRef(owner->base.services.handles, owner->databaseRef);
    if (descriptor == nullptr) status = kDatabaseNotLocked;
}

DescriptorLock::~DescriptorLock() {
    // The last error keeps the low 16 bits of what the method answered.
    cursor->lastError = static_cast<int16_t>(static_cast<uint32_t>(status) & 0xFFFFu);
    if (descriptor != nullptr)
        binding::unlockDatabaseRef(owner_->base.services.handles, owner_->databaseRef);
}

int32_t runGuarded(DatabaseXtraInstance* instance, CallInfo* info, GuardedWork work) {
    TableScript* script = scriptOf(instance);
    MethodCall call(instance, info);
    DescriptorLock lock(script);
    if (lock.status != 0) return answerCode(call, lock.status);
    lock.status = work(script, call, lock);
    return lock.status;
}

host::HostStatus HOST_CALL createTableScript(host::ClassInstance* instance) {
    TableScript* script = scriptOf(reinterpret_cast<DatabaseXtraInstance*>(instance));
    script->movie = nullptr;
    script->keptValue = HostValue{0, 0};
    script->databaseRef = host::kNoHandle;
    script->cursor = quordb::TableCursor{};
    script->state = kNotOpened;
    prepareTableModule();
    return binding::acquireHostServices(instance);
}

host::HostStatus HOST_CALL destroyTableScript(host::ClassInstance* instance) {
    TableScript* script = scriptOf(reinterpret_cast<DatabaseXtraInstance*>(instance));
    releaseKeptValue(script);
    // The cursor's blocks are its own; closing it touches no database.
    if (script->state == kOpen) quordb::TBCloseTable(&script->cursor);
    script->state = kForgotten;
    return binding::releaseHostServices(instance);
}

int32_t methodNew(DatabaseXtraInstance* instance, CallInfo* info) {
    TableScript* script = scriptOf(instance);
    MethodCall call(instance, info);
    // A second `new` starts over: the open cursor's blocks go first.
    if (script->state == kOpen) quordb::TBCloseTable(&script->cursor);
    script->state = kNotOpened;
    if (call.count() != 3) return kWrongArgumentCount;
    if (!call.isInteger(1) || !call.isText(2)) return quordb::kFieldTypeInvalid;
    const auto ref = static_cast<HostHandle>(call.payload(1));
    host::HandleServices* handles = call.handles();
    quordb::DatabaseDescriptor* descriptor = binding::lockDatabaseRef(handles, ref);
    if (descriptor == nullptr) return kDatabaseNotLocked;
    int32_t code = quordb::kFieldTypeInvalid;
    {
        TextArgument name(call, 2);
        if (name.text() != nullptr) {
            script->databaseRef = ref;
            code = openTable(script, descriptor, name.text());
        }
    }
    binding::unlockDatabaseRef(handles, ref);
    if (code == 0) {
        script->state = kOpen;
    } else if (script->cursor.recordBuffer != nullptr) {
        quordb::TBCloseTable(&script->cursor);
    }
    return code;
}

int32_t methodForget(DatabaseXtraInstance* instance, CallInfo*) {
    TableScript* script = scriptOf(instance);
    if (script->state != kOpen) return 0;
    quordb::TBCloseTable(&script->cursor);
    script->state = kForgotten;
    return 0;
}

int32_t methodGetv(DatabaseXtraInstance* instance, CallInfo* info) {
    TableScript* script = scriptOf(instance);
    host::ValueServices* values = instance->services.values;
    if (values == nullptr) return host::kHostNoInterface;
    info->result = script->keptValue;
    if (info->result.type != 0) values->operations->valueAddRef(values, &info->result);
    return 0;
}

int32_t methodSetv(DatabaseXtraInstance* instance, CallInfo* info) {
    TableScript* script = scriptOf(instance);
    MethodCall call(instance, info);
    host::ValueServices* values = call.values();
    if (values == nullptr || call.count() != 2) return kWrongArgumentCount;
    // The new value's reference first: the old one may be the same value.
    HostValue kept = *call.argument(1);
    if (kept.type != 0) values->operations->valueAddRef(values, &kept);
    releaseKeptValue(script);
    script->keptValue = kept;
    return 0;
}

int32_t status(TableScript*, MethodCall& call, DescriptorLock& lock) {
    return answerCode(call, quordb::TBGetLastError(lock.cursor));
}

int32_t errorText(TableScript*, MethodCall& call, DescriptorLock&) {
    if (call.count() != 2) return answerCode(call, kWrongArgumentCount);
    if (!call.isInteger(1)) return answerCode(call, quordb::kFieldTypeInvalid);
    char text[quordb::kErrorTextCapacity];
    tableErrorText(static_cast<int16_t>(call.payload(1)), text, quordb::kErrorTextCapacity);
    call.answerText(text);
    return 0;
}

int32_t methodCustom(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    call.answerText(kCustomText);
    return 0;
}

}  // namespace quortable
