// The methods that define and build a new database's schema.
#include "database_script.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;

namespace {

// Runs parallel to kFieldTypeCodes: the index matched here selects the code there, so both tables
// must keep the same order. Two codes serve two names each: Long and Integer give kTypeLong,
// String and NoCaseString give kTypeTextNoCase.
inline constexpr const char* kFieldTypeNames[] = {
    "Byte", "Long", "Integer", "Float", "String", "NoCaseString", "Media", "Date", "",
};
constexpr uint8_t kFieldTypeCodes[] = {
    kTypeByte,       kTypeLong,       kTypeLong,  kTypeDouble,
    kTypeTextNoCase, kTypeTextNoCase, kTypeMedia, kTypeDate,
};

constexpr uint8_t kDefaultFieldType = kTypeTextNoCase;

// The type code of a type name, or -1213 for a name that selects no single type.
int32_t parseFieldTypeName(const char* name) {
    int16_t i = matchKeyword(name, kFieldTypeNames, kMatchAbbreviation);
    // The prefix match is tried only when the first match gave a negative index; an index still
    // negative after both must not reach the code table.
    if (i < 0) i = matchKeyword(name, kFieldTypeNames, kMatchPrefix);
    return i < 0 ? kInvalidDataType : kFieldTypeCodes[i];
}

// The letter must be given as a capital; its small form is derived from it, so 'U' (85) also
// accepts 85 - 65 + 97 = 117, 'u'. An empty text begins with its terminator and matches neither.
bool beginsWith(const char* text, char letter) {
    return text[0] == letter || text[0] == letter - 'A' + 'a';
}

// The method's code becomes the last error and its result.
int32_t finish(MethodCall& call, DatabaseDescriptor* descriptor, StatusCode code) {
    // Success is stored as well, so a call that works replaces the error an earlier one left.
    descriptor->lastError = code;
    call.answerInteger(code);
    return code;
}

// A name refused by the name check is answered without touching the last error.
int32_t refuse(MethodCall& call, StatusCode code) {
    call.answerInteger(code);
    return code;
}

// Goes through refuse because without a descriptor there is no lastError field to write.
int32_t noDatabase(MethodCall& call) {
    return refuse(call, kNoDatabase);
}

// Whether every argument from the first up to (not including) end is a text.
bool textsUpTo(const MethodCall& call, int end) {
    // Argument 0 is the object itself, so the script's own arguments start at 1.
    for (int i = 1; i < end; ++i) {
        if (!call.isText(i)) return false;
    }
    return true;
}

}  // namespace

int32_t methodCreateTable(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    DatabaseDescriptor* descriptor = access.get();
    if (!descriptor) return noDatabase(call);
    // The count includes the object: 2 means the object and the table name.
    if (call.count() != 2) return finish(call, descriptor, kWrongArgumentCount);
    TextArgument tableName(call, 1);
    if (!tableName.text()) return finish(call, descriptor, kWrongArgumentTypes);
    if (checkSchemaName(tableName.text()) != kOk) return refuse(call, kInvalidName);
    return finish(call, descriptor, defineTable(descriptor, tableName.text()));
}

int32_t methodCreateField(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    DatabaseDescriptor* descriptor = access.get();
    if (!descriptor) return noDatabase(call);
    const int32_t count = call.count();
    if (count < 3 || count > 5) return finish(call, descriptor, kWrongArgumentCount);
    // At most arguments 1 to 3 are tested as texts. The fifth, at index 4, is the integer length
    // and has its own test below; with a count of 3 only the table and field names are looked at.
    if (!textsUpTo(call, count < 4 ? count : 4)) {
        return finish(call, descriptor, kWrongArgumentTypes);
    }
    TextArgument tableName(call, 1);
    TextArgument fieldName(call, 2);
    if (!tableName.text() || !fieldName.text()) {
        return finish(call, descriptor, kWrongArgumentTypes);
    }
    // Kept as int32_t so that the negative code for an unknown type name survives until the test
    // below; only a valid code is narrowed to uint8_t. With three arguments the default type and a
    // length of 0 go to defineField.
    int32_t type = kDefaultFieldType;
    if (count >= 4) {
        TextArgument typeName(call, 3);
        if (!typeName.text()) return finish(call, descriptor, kWrongArgumentTypes);
        type = parseFieldTypeName(typeName.text());
        if (type < 0) return finish(call, descriptor, kInvalidDataType);
    }
    int32_t length = 0;
    if (count == 5) {
        if (!call.isInteger(4)) return finish(call, descriptor, kWrongArgumentTypes);
        length = call.payload(4);
    }
    if (checkSchemaName(tableName.text()) != kOk || checkSchemaName(fieldName.text()) != kOk) {
        return refuse(call, kInvalidName);
    }
    return finish(call, descriptor,
                  defineField(descriptor, tableName.text(), fieldName.text(),
                              static_cast<uint8_t>(type), length));
}

int32_t methodCreateIndex(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    DatabaseDescriptor* descriptor = access.get();
    if (!descriptor) return noDatabase(call);
    const int32_t count = call.count();
    // Object, table, index and uniqueness make four, followed by pairs of field and order with at
    // least one pair. A count of 8 thus means two segments, at arguments 4 and 6; an odd count
    // would leave a field without its order.
    if (count < 6 || count % 2 != 0) return finish(call, descriptor, kWrongArgumentCount);
    if (!textsUpTo(call, count)) return finish(call, descriptor, kWrongArgumentTypes);
    TextArgument tableName(call, 1);
    TextArgument indexName(call, 2);
    TextArgument isUnique(call, 3);
    if (!tableName.text() || !indexName.text() || !isUnique.text()) {
        return finish(call, descriptor, kWrongArgumentTypes);
    }
    if (checkSchemaName(tableName.text()) != kOk || checkSchemaName(indexName.text()) != kOk) {
        return refuse(call, kInvalidName);
    }
    // Any text that does not begin with U or u selects duplicate keys, an unknown word included.
    const char keyType = beginsWith(isUnique.text(), 'U') ? kUniqueKeys : kDuplicateKeys;
    StatusCode code = checkTableDefined(descriptor, tableName.text());
    // This first pass only checks the fields, so an undefined one ends the call before defineIndex
    // has run.
    for (int i = 4; code == kOk && i < count; i += 2) {
        TextArgument fieldName(call, i);
        code = fieldName.text() ? checkFieldDefined(descriptor, tableName.text(), fieldName.text())
                                : kWrongArgumentTypes;
    }
    if (code == kOk) code = defineIndex(descriptor, tableName.text(), indexName.text(), keyType);
    // The second pass adds the segments in argument order, which needs the index defined just
    // above. The first failing code stops the loop and becomes the method's result.
    for (int i = 4; code == kOk && i < count; i += 2) {
        TextArgument fieldName(call, i);
        TextArgument order(call, i + 1);
        if (!fieldName.text() || !order.text()) {
            code = kWrongArgumentTypes;
            break;
        }
        // Only A or a at the start gives ascending order; any other text, an empty one too, gives
        // descending.
        const uint8_t direction = beginsWith(order.text(), 'A') ? kAscending : kDescending;
        code = defineIndexSegment(descriptor, indexName.text(), fieldName.text(), direction);
    }
    return finish(call, descriptor, code);
}

int32_t methodBuild(DatabaseXtraInstance* instance, CallInfo* info) {
    MethodCall call(instance, info);
    ScriptDescriptor access(scriptOf(instance), call.handles());
    DatabaseDescriptor* descriptor = access.get();
    if (!descriptor) return noDatabase(call);
    if (descriptor->state != kStateBuilding) return finish(call, descriptor, kBadOpenMode);
    // Taken before buildSchema runs, so the test after it tells whether a schema was pending on
    // entry, whatever the call does to that field.
    const bool building = descriptor->pendingSchema != nullptr;
    StatusCode code = buildSchema(descriptor);
    if (code == kOk) {
        descriptor->state = kStateReadWrite;
        code = openDatabase(descriptor, descriptor->fileName, kOpenModeReadWrite,
                            descriptor->password);
    } else if (building && !isSchemaRefusal(code)) {
        // The file was closed and did not open again: what is left of it cannot be used.
        osDeleteFile(descriptor->fileName);
    }
    return finish(call, descriptor, code);
}

}  // namespace quorbase
