// mGetField, mGetFieldType and mSetField: one field of the current record by name, converted
// between Lingo values and the field's type.
#include <cstring>

#include "field_bytes.h"
#include "table_module.h"
#include "table_script.h"
#include "value_conversion.h"

namespace quortable {

namespace {

using quordb::DatabaseDescriptor;
using quordb::TableCursor;
using tundril::ValueSlot;

// The field's type, or the code that refuses the name (-1210 for a field the table lacks).
int32_t fieldType(DescriptorLock& lock, const char* name, tundril::FieldType* type) {
    // An unknown field is recognised by the cursor's last error and not by the returned type. The
    // error is reset first, or one left by an earlier call would refuse a valid name.
    quordb::TBSetLastError(lock.cursor, 0);
    *type = quordb::TBGetFieldType(lock.cursor, lock.descriptor, name);
    if (quordb::TBGetLastError(lock.cursor) == quordb::kFieldDoesNotExist)
        return quordb::kFieldDoesNotExist;
    return 0;
}

// A text field's value, answered as a text.
int32_t getText(MethodCall& call, DescriptorLock& lock, const char* name) {
    // The bytes live in a block owned by this local object, so the text has to be answered before
    // the function returns.
    FieldBytes field(lock, name);
    if (field.code() != 0) return answerCode(call, field.code());
    call.answerText(field.text());
    return 0;
}

// A media field's value: a new host handle of exactly its length, which the host owns.
int32_t getMediaValue(MethodCall& call, DescriptorLock& lock, const char* name) {
    FieldBytes field(lock, name);
    if (field.code() != 0) return answerCode(call, field.code());
    const int32_t length = field.mediaLength();
    // FieldBytes reports 0 for an empty field and also for a length beyond the field's capacity.
    // Both are refused here, before a host handle is made.
    if (length == 0) return answerCode(call, kArgumentRefused);
    host::HandleServices* handles = call.handles();
    if (handles == nullptr) return answerCode(call, kDatabaseNotLocked);
    const host::HostHandle handle =
        handles->operations->newHandle(handles, static_cast<uint32_t>(length));
    if (handle == host::kNoHandle) return answerCode(call, tundril::kMemoryAllocationError);
    auto* target = static_cast<uint8_t*>(handles->operations->lockHandle(handles, handle));
    if (target == nullptr) {
        // The handle has not reached the result yet, so nobody else would free it. After the
        // result is set below, it must no longer be disposed of here.
        handles->operations->disposeHandle(handles, handle);
        return answerCode(call, tundril::kCouldNotLockHandle);
    }
    std::memcpy(target, field.bytes(), static_cast<size_t>(length));
    // The exchange is made on the handle's bytes, after the copy. setMediaValue makes the same
    // call on the way in, so a change to one side has to be matched on the other.
    exchangeMediaHeader(target, static_cast<uint32_t>(length));
    // Unlocked before the handle is handed over as the call's result.
    handles->operations->unlockHandle(handles, handle);
    *call.result() = HostValue{host::kValueMedia, static_cast<int32_t>(handle)};
    return 0;
}

int32_t getDate(MethodCall& call, DescriptorLock& lock, const char* name) {
    // The short format stays in force when the third argument is left out, is not a text or gives
    // no text; none of these is an error.
    DateFormat format = kDateFormatShort;
    if (call.count() == 3 && call.isText(2)) {
        TextArgument formatName(call, 2);
        if (formatName.text() != nullptr) format = parseDateFormatName(formatName.text());
    }
    ValueSlot value;
    // A date fits into the slot itself, so unlike a text or media field it needs no FieldBytes
    // block.
    const int32_t code = quordb::TBGetField(lock.cursor, lock.descriptor, name, &value);
    if (code != 0) return answerCode(call, code);
    char text[kDateValueTextRoom];
    formatDateValue(text, slotValue<tundril::DateValue>(value), format);
    call.answerText(text);
    return 0;
}

// A media value's bytes, with the header exchange made on a copy.
int32_t setMediaValue(MethodCall& call, DescriptorLock& lock, const char* name,
                      const HostValue& value) {
    host::HandleServices* handles = call.handles();
    // A value that is not media and a host without handle services get the same code, and nothing
    // has been locked yet.
    if (value.type != host::kValueMedia || handles == nullptr) return quordb::kFieldTypeInvalid;
    const auto handle = static_cast<host::HostHandle>(value.payload);
    const auto* source = static_cast<const uint8_t*>(handles->operations->lockHandle(handles, handle));
    if (source == nullptr) return quordb::kFieldTypeInvalid;
    const uint32_t size = handles->operations->getHandleSize(handles, handle);
    // The Lingo value stays as it was: the exchange is made on a copy.
    ScratchBytes copy(size);
    // The code starts as the allocation error and is replaced only when there is a block for the
    // copy. Both outcomes thus run on to the single unlock below.
    int32_t code = tundril::kMemoryAllocationError;
    if (copy.bytes() != nullptr) {
        std::memcpy(copy.bytes(), source, size);
        exchangeMediaHeader(copy.bytes(), size);
        // Media is the one type here whose byte count is passed along; the other types in
        // setConverted pass 0.
        code = quordb::TBSetField(lock.cursor, lock.descriptor, name,
                                  tundril::addressSlot(copy.bytes()),
                                  static_cast<int32_t>(size));
    }
    // The handle belongs to the Lingo value, so it is unlocked but not disposed of. The copy is
    // freed by its own destructor.
    handles->operations->unlockHandle(handles, handle);
    return code;
}

// The new value of a field of the type, set through the cursor.
int32_t setConverted(MethodCall& call, DescriptorLock& lock, const char* name,
                     tundril::FieldType type) {
    TableCursor* cursor = lock.cursor;
    DatabaseDescriptor* db = lock.descriptor;
    // The field's type, not the kind of the Lingo value, selects the conversion. The cases return
    // a code without answering it; setField answers it once for all of them.
    switch (type) {
        case tundril::kTypeLong: {
            int32_t number = 0;
            if (!numberFromValue(call, 2, &number)) return quordb::kFieldTypeInvalid;
            return quordb::TBSetField(cursor, db, name, inlineSlot(number), 0);
        }
        case tundril::kTypeDouble: {
            double number = 0;
            if (!numberFromValue(call, 2, &number)) return quordb::kFieldTypeInvalid;
            return quordb::TBSetField(cursor, db, name, inlineSlot(number), 0);
        }
        case tundril::kTypeText:
        case tundril::kTypeTextNoCase: {
            const ValueText value(call, 2);
            if (value.text() == nullptr) return quordb::kFieldTypeInvalid;
            // The slot carries the address of the ValueText's characters, so the field must be set
            // while that object is still in scope.
            return quordb::TBSetField(cursor, db, name, tundril::addressSlot(value.text()), 0);
        }
        case tundril::kTypeMedia: return setMediaValue(call, lock, name, *call.argument(2));
        case tundril::kTypeDate: {
            TextArgument text(call, 2);
            if (text.text() == nullptr) return quordb::kFieldTypeInvalid;
            tundril::DateValue date;
            // The text is parsed by the settings of the module's date locale. When parsing fails,
            // the function returns before TBSetField, and the field keeps its value.
            if (quordb::parseLocalDate(tableDateLocale().settings, text.text(), &date) != 0)
                return quordb::kInvalidDate;
            return quordb::TBSetField(cursor, db, name, inlineSlot(date), 0);
        }
        // Byte and float fields end here as well: getFieldType has names for them, but they are
        // not set through this method.
        default: return quordb::kFieldTypeInvalid;
    }
}

}  // namespace

int32_t getField(TableScript*, MethodCall& call, DescriptorLock& lock) {
    // Argument 0 is the object, so 2 means a field name alone and 3 a name with a date format. For
    // a field that is not a date, the third argument is accepted and ignored.
    if (call.count() < 2 || call.count() > 3) return answerCode(call, kArgumentRefused);
    TextArgument name(call, 1);
    if (name.text() == nullptr) return answerCode(call, kArgumentRefused);
    tundril::FieldType type = 0;
    // The name is checked before the value is read, because the type decides both how the field is
    // read and which kind of Lingo value is answered.
    if (const int32_t refused = fieldType(lock, name.text(), &type); refused != 0)
        return answerCode(call, refused);
    ValueSlot value;
    switch (type) {
        case tundril::kTypeLong:
        case tundril::kTypeDouble: {
            const int32_t code = quordb::TBGetField(lock.cursor, lock.descriptor, name.text(), &value);
            if (code != 0) return answerCode(call, code);
            // The slot has to be read back as the type the field was stored with: a 32-bit integer
            // for a long field, a double for the other.
            if (type == tundril::kTypeLong) {
                call.answerInteger(slotValue<int32_t>(value));
            } else {
                call.answerFloat(slotValue<double>(value));
            }
            return 0;
        }
        case tundril::kTypeText:
        case tundril::kTypeTextNoCase: return getText(call, lock, name.text());
        case tundril::kTypeMedia: return getMediaValue(call, lock, name.text());
        case tundril::kTypeDate: return getDate(call, lock, name.text());
        default: return answerCode(call, kArgumentRefused);
    }
}

int32_t getFieldType(TableScript*, MethodCall& call, DescriptorLock& lock) {
    // This method answers a text and no error code. A wrong argument count, a missing name and a
    // type without a case below all give the empty text.
    const char* typeName = "";
    TextArgument name(call, 1);
    if (call.count() == 2 && name.text() != nullptr) {
        switch (quordb::TBGetFieldType(lock.cursor, lock.descriptor, name.text())) {
            case tundril::kTypeByte: typeName = "Byte"; break;
            case tundril::kTypeLong: typeName = "Long"; break;
            // Both floating types share one name, as both text types do below, so a script cannot
            // tell the two of a pair apart by this answer.
            case tundril::kTypeFloat:
            case tundril::kTypeDouble: typeName = "Float"; break;
            case tundril::kTypeText:
            case tundril::kTypeTextNoCase: typeName = "String"; break;
            case tundril::kTypeMedia: typeName = "Media"; break;
            case tundril::kTypeDate: typeName = "Date"; break;
            default: break;
        }
    }
    call.answerText(typeName);
    return 0;
}

int32_t setField(TableScript*, MethodCall& call, DescriptorLock& lock) {
    // Exactly three are needed: the object, the field name and the new value, which setConverted
    // reads as argument 2.
    if (call.count() != 3) return answerCode(call, kArgumentRefused);
    TextArgument name(call, 1);
    if (name.text() == nullptr) return answerCode(call, kArgumentRefused);
    tundril::FieldType type = 0;
    if (const int32_t refused = fieldType(lock, name.text(), &type); refused != 0)
        return answerCode(call, refused);
    return answerCode(call, setConverted(call, lock, name.text(), type));
}

}  // namespace quortable
