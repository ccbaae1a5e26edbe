// The table object of QuorTable: its class instance (the shared binding's instance, the call's
// movie, the value kept by setv, the DatabaseRef and the table cursor), its methods by
// selector, and the DescriptorLock through which a method reaches the database.
// Requires: one host thread; the database object outlives the table objects made from it
// (a DatabaseRef that no longer names a live descriptor is refused, never used).
#pragma once

#include <cstdint>

#include "database.h"
#include "database_binding.h"
#include "method_call.h"
#include "table_status.h"

namespace quortable {

using binding::DatabaseXtraInstance;
using binding::MethodCall;
using binding::TextArgument;
using host::CallInfo;
using host::HostHandle;
using host::HostValue;

// Whether the object holds an open cursor: a failed `new` and `forget` leave none, and
// nothing may use what forget freed.
using ObjectState = uint32_t;
constexpr ObjectState kNotOpened = 0;
constexpr ObjectState kOpen = 1;
constexpr ObjectState kForgotten = 2;

struct TableScript {
    DatabaseXtraInstance base;
    host::MovieServices* movie;  // the active movie of the call in progress
    HostValue keptValue;         // setv's value; one reference held on it
    HostHandle databaseRef;      // borrowed: locked for each call, never freed here
    quordb::TableCursor cursor;
    ObjectState state;
};

inline constexpr host::Identifier kTableScriptClassId =
    host::makeIdentifier("F99C87EC-4A11-11CF-A10B-080007F698FD");

inline TableScript* scriptOf(DatabaseXtraInstance* instance) {
    return reinterpret_cast<TableScript*>(instance);
}

// One guarded call: the DatabaseRef locked for the call, and the call's status stored as the
// cursor's 16-bit last error on every way out. No descriptor (and a status of -1205 or -1232)
// when the object holds no open cursor or the reference names no live database.
class DescriptorLock {
public:
    explicit DescriptorLock(TableScript* owner);
    ~DescriptorLock();
    DescriptorLock(const DescriptorLock&) = delete;
    DescriptorLock& operator=(const DescriptorLock&) = delete;

    int32_t status = 0;
    quordb::DatabaseDescriptor* descriptor = nullptr;
    quordb::TableCursor* cursor = nullptr;

private:
    TableScript* owner_;
};

// The frame of every guarded method: the lock (a refused lock is answered as an integer and
// no work runs), the method's work, which writes its result and answers the status that the
// lock's end stores as the last error.
using GuardedWork = int32_t (*)(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t runGuarded(DatabaseXtraInstance* instance, CallInfo* info, GuardedWork work);

// Writes the code as the integer result and answers it.
inline int32_t answerCode(MethodCall& call, int32_t code) {
    call.answerInteger(code);
    return code;
}

// --- Methods by selector -------------------------------------------------------------------
// Those that take no DescriptorLock.
int32_t methodNew(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodForget(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodGetv(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodSetv(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodImportFile(DatabaseXtraInstance* instance, CallInfo* call);
int32_t methodCustom(DatabaseXtraInstance* instance, CallInfo* call);

// The work of each guarded method, run by guarded<work>.
// A move in the direction (a StepDirection).
template <uint8_t direction>
int32_t move(TableScript*, MethodCall& call, DescriptorLock& lock) {
    return answerCode(call, quordb::TBMove(lock.cursor, lock.descriptor, direction));
}
int32_t goTo(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t getPosition(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t setIndex(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t setCriteria(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t orderBy(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t selectRecords(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t selectCount(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t getField(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t getFieldType(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t setField(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t getMedia(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t setMedia(TableScript* script, MethodCall& call, DescriptorLock& lock);
// mAddRecord, mEditRecord, mUpdateRecord and mDeleteRecord: one cursor operation each.
using RecordOperation = tundril::StatusCode (*)(quordb::TableCursor*, quordb::DatabaseDescriptor*);
template <RecordOperation operation>
int32_t recordWork(TableScript*, MethodCall& call, DescriptorLock& lock) {
    return answerCode(call, operation(lock.cursor, lock.descriptor));
}
int32_t status(TableScript* script, MethodCall& call, DescriptorLock& lock);
int32_t errorText(TableScript* script, MethodCall& call, DescriptorLock& lock);

template <GuardedWork work>
int32_t guarded(DatabaseXtraInstance* instance, CallInfo* call) {
    return runGuarded(instance, call, work);
}

// The class's create and destroy operations. The host need not clear a new instance, so
// create starts it empty; destroy releases the kept value and, for an object the script did
// not forget, closes its cursor, then releases the host services.
host::HostStatus HOST_CALL createTableScript(host::ClassInstance* instance);
host::HostStatus HOST_CALL destroyTableScript(host::ClassInstance* instance);

}  // namespace quortable
