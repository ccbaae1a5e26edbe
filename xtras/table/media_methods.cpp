// mGetMedia and mSetMedia: a media field's bytes exchanged, unchanged, with the whole media of
// a cast member of the movie that is playing. Every cast and member reference taken and every
// handle made or locked in a call is released, unlocked or disposed of once on every path.
#include <cstring>

#include "field_bytes.h"
#include "table_script.h"

namespace quortable {

namespace {

using host::CastMemberServices;
using host::CastServices;
using host::HostSymbol;
using host::MediaRecord;

// These rooms are passed to valueToString as the size of the buffer it fills, so each constant
// must stay equal to its array's length.
constexpr int32_t kCastNameRoom = 32;
constexpr int32_t kMemberNameRoom = 255;

// The cast and member of one call, released at its end.
class MemberAccess {
public:
    MemberAccess() = default;
    // Runs on every return of a method that holds one. Either pointer may still be null here, when
    // the search stopped early or the member was dropped.
    ~MemberAccess() {
        host::releaseReference(member);
        host::releaseReference(cast);
    }
    // A copy would hold the same two references and release them a second time.
    MemberAccess(const MemberAccess&) = delete;
    MemberAccess& operator=(const MemberAccess&) = delete;

    void dropMember() {
        host::releaseReference(member);
        // Set to null so that the destructor does not release the same reference again.
        member = nullptr;
    }

    CastServices* cast = nullptr;
    CastMemberServices* member = nullptr;
    // Kept apart from the member reference, because getMedia needs the number to create and fetch
    // the member after dropping the old one.
    int32_t number = 0;
};

bool symbolOf(host::ValueServices* values, const char* text, HostSymbol* symbol) {
    return values->operations->stringToSymbol(values, text, symbol) == host::kHostOk;
}

// The cast (-1250), the member number and the member (-1251) named by arguments 2 and 3.
int32_t findMember(TableScript* script, const MethodCall& call, MemberAccess* access) {
    host::ValueServices* values = call.values();
    host::MovieServices* movie = script->movie;
    if (values == nullptr || movie == nullptr) return kCastNotFound;
    int32_t number = 0;
    // The number is tried first: a value that the host converts to an integer is taken as a cast
    // number, and only other values are looked up as a name.
    if (values->operations->valueToInteger(values, call.argument(2), &number) == host::kHostOk) {
        // After a failed lookup the pointer is reset, so that neither the test below nor the
        // destructor relies on what the host left in it.
        if (movie->operations->getCastByNumber(movie, number, &access->cast) != host::kHostOk)
            access->cast = nullptr;
    } else {
        char name[kCastNameRoom] = {};
        // If the value gives no text either, the lookup is skipped and the cast is still null,
        // which ends as kCastNotFound.
        if (values->operations->valueToString(values, call.argument(2), name, kCastNameRoom) ==
                host::kHostOk &&
            movie->operations->getCastByName(movie, name, &access->cast) != host::kHostOk)
            access->cast = nullptr;
    }
    if (access->cast == nullptr) return kCastNotFound;
    CastServices* cast = access->cast;
    // The variable is used again and now receives the member's number, either directly from the
    // value or from the search by name within the cast.
    if (values->operations->valueToInteger(values, call.argument(3), &number) != host::kHostOk) {
        char name[kMemberNameRoom] = {};
        if (values->operations->valueToString(values, call.argument(3), name, kMemberNameRoom) !=
                host::kHostOk ||
            cast->operations->findMemberByName(cast, name, &number) != host::kHostOk)
            return kMemberNotFound;
    }
    // Stored before the member is fetched; the reference below can be dropped later while the
    // number remains.
    access->number = number;
    if (cast->operations->getMember(cast, number, &access->member) != host::kHostOk) {
        access->member = nullptr;
        return kMemberNotFound;
    }
    return 0;
}

// Whether the member's slot holds media: its "size" is not 0. A size the host cannot give
// counts as a member that cannot be taken.
int32_t memberIsEmpty(const MethodCall& call, CastMemberServices* member, bool* empty) {
    host::ValueServices* values = call.values();
    HostSymbol size = 0;
    if (!symbolOf(values, "size", &size)) return kMemberNotFound;
    HostValue value{0, 0};
    if (member->operations->getProperty(member, size, &value) != host::kHostOk)
        return kMemberNotFound;
    int32_t bytes = 0;
    const bool number =
        values->operations->valueToInteger(values, &value, &bytes) == host::kHostOk;
    // Released before the conversion's outcome is looked at, so the property value is given back
    // on both paths.
    values->operations->valueRelease(values, &value);
    if (!number) return kMemberNotFound;
    *empty = bytes == 0;
    return 0;
}

bool mediaRecordOf(host::ValueServices* values, MediaRecord* record) {
    // Starting from no handle lets setMedia tell whether the host really supplied one.
    record->data = host::kNoHandle;
    return symbolOf(values, "Composite", &record->label) &&
           symbolOf(values, "moaHandle", &record->format);
}

bool mediaArguments(const MethodCall& call) {
    // Four arguments are the object, the field name, the cast and the member. The services are
    // tested here once, and the code that follows uses them without another test.
    return call.count() == 4 && call.isText(1) && call.values() != nullptr &&
           call.handles() != nullptr;
}

// The member named by arguments 2 and 3 and whether its slot is empty.
int32_t findFilledMember(TableScript* script, const MethodCall& call, MemberAccess* access,
                         bool* empty) {
    // The size is asked for only after a member was found, since access->member is null otherwise.
    const int32_t code = findMember(script, call, access);
    return code != 0 ? code : memberIsEmpty(call, access->member, empty);
}

}  // namespace

// Field to member.
int32_t getMedia(TableScript* script, MethodCall& call, DescriptorLock& lock) {
    if (!mediaArguments(call)) return answerCode(call, kArgumentRefused);
    TextArgument name(call, 1);
    if (name.text() == nullptr) return answerCode(call, kArgumentRefused);
    if (quordb::TBGetFieldType(lock.cursor, lock.descriptor, name.text()) != tundril::kTypeMedia)
        return answerCode(call, kArgumentRefused);
    // The field is read before the cast is touched. An unreadable or empty field therefore returns
    // without having created a member in an empty slot.
    FieldBytes field(lock, name.text());
    if (field.code() != 0) return answerCode(call, field.code());
    const int32_t length = field.mediaLength();
    if (length == 0) return answerCode(call, kArgumentRefused);

    MemberAccess access;
    bool empty = false;
    if (const int32_t code = findFilledMember(script, call, &access, &empty); code != 0)
        return answerCode(call, code);
    host::ValueServices* values = call.values();
    if (empty) {
        // The reference to the empty slot is released before getMember writes a new one into the
        // same pointer; otherwise the old one would be lost unreleased.
        access.dropMember();
        HostSymbol script_ = 0;
        CastServices* cast = access.cast;
        // The steps depend on each other and stop at the first failure: the symbol is needed to
        // create the member, and the member must exist before it is fetched.
        if (!symbolOf(values, "Script", &script_) ||
            cast->operations->createMember(cast, access.number, script_) != host::kHostOk ||
            cast->operations->getMember(cast, access.number, &access.member) != host::kHostOk) {
            access.member = nullptr;
            return answerCode(call, kMemberNotFound);
        }
    }
    MediaRecord record;
    if (!mediaRecordOf(values, &record)) return answerCode(call, kMemberNotFound);
    host::HandleServices* handles = call.handles();
    record.data = handles->operations->newHandle(handles, static_cast<uint32_t>(length));
    if (record.data == host::kNoHandle) return answerCode(call, tundril::kMemoryAllocationError);
    // This code stands if the lock fails. Otherwise it is replaced by the outcome of setMedia, and
    // both ways reach the disposal below.
    int32_t code = tundril::kCouldNotLockHandle;
    if (void* target = handles->operations->lockHandle(handles, record.data); target != nullptr) {
        std::memcpy(target, field.bytes(), static_cast<size_t>(length));
        // The bytes are complete here, and the handle is unlocked before the host receives it in
        // the record.
        handles->operations->unlockHandle(handles, record.data);
        // The host copies what it keeps; a member that refuses the media takes nothing.
        CastMemberServices* member = access.member;
        code = member->operations->setMedia(member, &record) == host::kHostOk ? 0
                                                                              : kMemberNotFound;
    }
    // The handle was made for this call only, so it is disposed of whether or not the member took
    // the media.
    handles->operations->disposeHandle(handles, record.data);
    return answerCode(call, code);
}

// Member to field.
int32_t setMedia(TableScript* script, MethodCall& call, DescriptorLock& lock) {
    if (!mediaArguments(call)) return answerCode(call, kArgumentRefused);
    TextArgument name(call, 1);
    if (name.text() == nullptr) return answerCode(call, kArgumentRefused);
    // Clearing the last error lets an unknown field be told from one of another type. getMedia
    // makes no such difference and refuses both with kArgumentRefused.
    quordb::TBSetLastError(lock.cursor, 0);
    const tundril::FieldType type =
        quordb::TBGetFieldType(lock.cursor, lock.descriptor, name.text());
    if (quordb::TBGetLastError(lock.cursor) == quordb::kFieldDoesNotExist)
        return answerCode(call, quordb::kFieldDoesNotExist);
    if (type != tundril::kTypeMedia) return answerCode(call, quordb::kFieldTypeInvalid);

    MemberAccess access;
    bool empty = false;
    if (const int32_t code = findFilledMember(script, call, &access, &empty); code != 0)
        return answerCode(call, code);
    // An empty member is refused, so the field keeps the media it had and is not overwritten with
    // nothing.
    if (empty) return answerCode(call, kMemberEmpty);
    MediaRecord record;
    if (!mediaRecordOf(call.values(), &record)) return answerCode(call, kMemberNotFound);
    CastMemberServices* member = access.member;
    // Without the host's media no handle is used.
    if (member->operations->getMedia(member, &record) != host::kHostOk ||
        record.data == host::kNoHandle)
        return answerCode(call, kMemberEmpty);
    host::HandleServices* handles = call.handles();
    int32_t code = tundril::kCouldNotLockHandle;
    if (void* source = handles->operations->lockHandle(handles, record.data); source != nullptr) {
        const uint32_t size = handles->operations->getHandleSize(handles, record.data);
        // The field is written straight from the locked memory, without a copy and without the
        // header exchange of setField. The unlock must therefore come after this call.
        code = quordb::TBSetField(lock.cursor, lock.descriptor, name.text(),
                                  tundril::addressSlot(source), static_cast<int32_t>(size));
        handles->operations->unlockHandle(handles, record.data);
    }
    // The handle that the host filled in is this call's to free, also when it could not be locked
    // or the field refused the bytes.
    handles->operations->disposeHandle(handles, record.data);
    return answerCode(call, code);
}

}  // namespace quortable
