// `new` of the database object: the descriptor in a host handle, locked for the object's life,
// and the database it opens, creates or clones.
#include "database_script.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;
using binding::lockDatabaseRef;
using binding::unlockDatabaseRef;

namespace {

// The module word of the day and month names, whose address `new` hands to the host. Nothing
// in this Xtra writes dates, so nothing here reads it.
uint32_t gDayMonthNamesModule;

// The source's structure in a new file, left open read-write. A clone that fails once its
// file exists removes that file again.
StatusCode cloneDatabase(DatabaseDescriptor* source, DatabaseDescriptor* target) {
    target->state = kStateCloning;
    StatusCode code = createDatabase(target, target->fileName, target->password);
    if (code != kOk) return code;
    code = copyStructure(source, target);
    if (code == kOk) {
        target->state = kStateBuilding;
        // The copy closed the file and ended the building phase already.
        code = buildSchema(target);
        if (code == kNoPendingTable) code = kOk;
    }
    if (code == kOk) {
        target->state = kStateReadWrite;
        code = openDatabase(target, target->fileName, kOpenModeReadWrite, target->password);
    }
    if (code != kOk) {
        closeDatabase(target);
        osDeleteFile(target->fileName);
    }
    return code;
}

// The password of the new descriptor: the given text, or for a clone the one its source was
// opened with.
StatusCode takePassword(DatabaseDescriptor* descriptor, const char* password) {
    if (textLength(password) > 0 && checkPasswordText(password) != kOk) {
        return kInvalidPasswordText;
    }
    copyText(descriptor->password, password);
    return kOk;
}

StatusCode openOrCreate(DatabaseScript* script, const MethodCall& call) {
    if (call.count() != 4 || !call.isText(1) || !call.isText(2)) return kWrongArgumentTypes;
    HandleServices* handles = call.handles();
    // Without the host's handles there is no memory to hold a descriptor.
    if (!handles) return kMemoryAllocationError;
    // One object holds one database: a second `new` would lose the first descriptor.
    if (script->databaseRef != host::kNoHandle) return kSchemaNotCreated;
    const HostHandle ref = handles->operations->newHandle(handles, sizeof(DatabaseBlock));
    if (ref == host::kNoHandle) return kMemoryAllocationError;
    script->databaseRef = ref;

    TextArgument openMode(call, 2);
    if (!openMode.text()) return kWrongArgumentTypes;
    const DatabaseOpenMode mode = parseOpenMode(openMode.text());
    const bool clone = mode == kOpenModeClone;
    if (clone ? !call.isInteger(3) : !call.isText(3)) return kWrongArgumentTypes;

    TextArgument dbName(call, 1);
    if (!dbName.text()) return kWrongArgumentTypes;
    auto* block = static_cast<DatabaseBlock*>(handles->operations->lockHandle(handles, ref));
    if (!block) return kCouldNotLockHandle;
    // The host's memory need not be zero; nothing of the descriptor may be left to chance.
    fillBytes(block, 0, sizeof *block);
    DatabaseDescriptor* descriptor = &block->descriptor;
    StatusCode code = initDescriptor(descriptor);
    // From here `forget` finds a descriptor to release, whatever the rest of `new` gives.
    markDescriptorLive(block);
    if (code != kOk) return code;
    // Every new reads the [intl] settings afresh; the day and month names load the first time.
    DateLocale& dates = moduleDateLocale();
    if (dates.nameModule == nullptr) dates.nameModule = quorBaseModule();
    loadIntlSettings(&dates);
    // The name field holds 256 characters; a longer name is refused before it is copied.
    if (dbName.length() > kFileNameRoom - 1) return kInvalidFileSpec;

    DatabaseDescriptor* source = nullptr;
    const auto sourceRef = static_cast<HostHandle>(call.payload(3));
    if (clone) {
        if (sourceRef != ref) source = lockDatabaseRef(handles, sourceRef);
        if (!source) return kNoDatabase;
        code = takePassword(descriptor, source->password);
    } else {
        TextArgument password(call, 3);
        code = password.text() ? takePassword(descriptor, password.text()) : kWrongArgumentTypes;
    }
    if (code == kOk) {
        ValueServices* values = call.values();
        if (values) values->operations->operation42(values, &gDayMonthNamesModule, descriptor);
        copyText(descriptor->fileName, dbName.text());
        switch (mode) {
            case kOpenModeReadOnly:
            case kOpenModeReadWrite:
                code = openDatabase(descriptor, descriptor->fileName, mode, descriptor->password);
                break;
            case kOpenModeCreate:
                code = createDatabase(descriptor, descriptor->fileName, descriptor->password);
                break;
            case kOpenModeClone:
                code = cloneDatabase(source, descriptor);
                break;
            default:
                code = kInvalidOpenMode;
                break;
        }
    }
    if (source) unlockDatabaseRef(handles, sourceRef);
    return code;
}

}  // namespace

int32_t methodNew(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    const StatusCode code = openOrCreate(scriptOf(instance), call);
    if (code != kOk) call.answerInteger(code);
    return code;
}

}  // namespace quorbase
