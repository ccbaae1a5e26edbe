// The table object's go-to, position, index, ordering and selection: thin adapters over the
// table cursor, each inside the guarded frame, each answering one integer that also becomes
// the last error. The moves are table_script.h's, the criteria criteria_method.cpp's.
#include "table_script.h"

namespace quortable {

int32_t goTo(TableScript*, MethodCall& call, DescriptorLock& lock) {
    if (call.count() != 2) return answerCode(call, kWrongArgumentCount);
    if (!call.isInteger(1)) return answerCode(call, quordb::kFieldTypeInvalid);
    return answerCode(call, quordb::TBGoTo(lock.cursor, lock.descriptor, call.payload(1)));
}

int32_t getPosition(TableScript*, MethodCall& call, DescriptorLock& lock) {
    return answerCode(call, quordb::TBGetPosition(lock.cursor));
}

int32_t setIndex(TableScript*, MethodCall& call, DescriptorLock& lock) {
    if (call.count() != 2) return answerCode(call, kWrongArgumentCount);
    TextArgument name(call, 1);
    if (name.text() == nullptr) return answerCode(call, quordb::kFieldTypeInvalid);
    if (quordb::checkSchemaName(name.text()) != 0) return answerCode(call, quordb::kInvalidName);
    return answerCode(call, quordb::TBSetIndex(lock.cursor, lock.descriptor, name.text()));
}

int32_t orderBy(TableScript*, MethodCall& call, DescriptorLock& lock) {
    // Only one order text is read: a call with more would order against what it says.
    if (call.count() < 2 || call.count() > 3) return answerCode(call, kWrongArgumentCount);
    for (int i = 1; i < call.count(); ++i) {
        if (!call.isText(i)) return answerCode(call, 0);
    }
    TextArgument field(call, 1);
    if (field.text() == nullptr) return answerCode(call, 0);
    uint8_t direction = tundril::kAscending;
    if (call.count() == 3) {
        TextArgument order(call, 2);
        const char first = order.text() != nullptr ? order.text()[0] : '\0';
        if (first != 'a' && first != 'A') direction = tundril::kDescending;
    }
    return answerCode(call,
                      quordb::TBOrderBy(lock.cursor, lock.descriptor, field.text(), direction));
}

int32_t selectRecords(TableScript*, MethodCall& call, DescriptorLock& lock) {
    quordb::DatabaseDescriptor* db = lock.descriptor;
    void* tables = nullptr;
    if (db->tables != nullptr) {
        tables = tundril::lockGlobalHandle(db->tables);
        if (tables == nullptr) return answerCode(call, tundril::kCouldNotLockHandle);
    }
    const int32_t code = quordb::TBSelect(lock.cursor, db, tables);
    if (tables != nullptr) tundril::unlockGlobalHandle(db->tables);
    return answerCode(call, code);
}

int32_t selectCount(TableScript*, MethodCall& call, DescriptorLock& lock) {
    quordb::DatabaseDescriptor* db = lock.descriptor;
    tundril::EngineContext* context = tundril::lockEngineContext(db->context);
    if (context == nullptr) return answerCode(call, tundril::kCorruptedGlobalArea);
    const int32_t count = quordb::TBSelectCount(lock.cursor, db, context);
    tundril::unlockEngineContext(db->context);
    return answerCode(call, count);
}

}  // namespace quortable
