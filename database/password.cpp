#include "password.h"

#include "password_hash.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

void fillPasswordRecord(DatabaseDescriptor* db) {
    PasswordRecord& record = db->passwordRecord;
    wipeBytes(&record, sizeof record);
    copyText(record.keyName, kPasswordKeyName);
    bindPasswordRecord(&db->passwordDef, &record);
}

StatusCode changePassword(DatabaseDescriptor* db, const char* oldPassword, const char* newPassword,
                          EngineContext* context) {
    fillPasswordRecord(db);
    PasswordRecord& record = db->passwordRecord;
    const StatusCode found =
        findRecordByKey(&db->file, kPasswordIndex, &db->passwordDef, kFindGreaterOrEqual, context);
    if (found == kOk || found == kPositionedOnGreater) {
        const StatusCode read = readCurrentRecord(&db->file, &db->passwordDef, context);
        if (read != kOk) return read;
        if (!passwordMatches(oldPassword, record.password)) return kInvalidPassword;
        const StatusCode hashed = hashPassword(newPassword, record.password);
        if (hashed != kOk) return hashed;
        return rewriteRecord(&db->file, &db->passwordDef, context);
    }
    // No password record yet: the first one, which also carries the format version's flag.
    const StatusCode hashed = hashPassword(newPassword, record.password);
    if (hashed != kOk) return hashed;
    setRecordFlag(&db->file, kFormatVersion);
    return addRecord(&db->file, &db->passwordDef, context);
}

}  // namespace

StatusCode checkPassword(DatabaseDescriptor* db, const char* password, EngineContext* context) {
    fillPasswordRecord(db);
    StatusCode status =
        findRecordByKey(&db->file, kPasswordIndex, &db->passwordDef, kFindEqual, context);
    if (status == kOk) status = readCurrentRecord(&db->file, &db->passwordDef, context);
    if (status == kOk && !passwordMatches(password, db->passwordRecord.password))
        status = kInvalidPassword;
    wipeBytes(&db->passwordRecord, sizeof db->passwordRecord);
    return status == kOk ? kOk : kInvalidPassword;
}

StatusCode setPassword(DatabaseDescriptor* db, const char* oldPassword, const char* newPassword) {
    ContextLock lock(db->context);
    const StatusCode status = lock.context() != nullptr
                                  ? changePassword(db, oldPassword, newPassword, lock.context())
                                  : kCorruptedGlobalArea;
    wipeBytes(&db->passwordRecord, sizeof db->passwordRecord);
    db->lastError = status;
    return status;
}

}  // namespace quordb
