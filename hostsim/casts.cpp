// The movie and its casts: cast 1 "Internal" and cast 2 "Second", each with 1,000 member
// slots numbered from 1. Cast and member objects are made for each request and go with their
// last release.
#include <cstring>

#include "host_impl.h"

namespace hostsim {

namespace {

// The HostObject must stay first: the address of the whole object, of its record and of the
// interface pointer handed out are then one and the same, which every reinterpret_cast in this
// file relies on. The cast field is a 0-based index into host.casts.
struct CastObject {
    HostObject object;
    int cast;
};

struct MemberObject {
    HostObject object;
    int cast;
    int32_t number;
};

void destroyCast(HostObject* object) {
    delete reinterpret_cast<CastObject*>(object);
}

void destroyMember(HostObject* object) {
    delete reinterpret_cast<MemberObject*>(object);
}

// The slot is looked up again on each call and nothing of it is kept in the MemberObject, so two
// objects for one number share the same data, and a later createMember shows through both. There
// is no range check here because getMember made it before storing the number; number 1 gives index
// 0.
Member& memberOf(MemberObject* member) {
    HostImpl& host = *member->object.host;
    return host.casts[static_cast<size_t>(member->cast)]
        .members[static_cast<size_t>(member->number - 1)];
}

// Keeps number - 1 a valid index: 1 and 1000 pass, 0 and 1001 do not.
bool slotInRange(int32_t number) {
    return number >= 1 && number <= kMemberSlots;
}

// --- Cast members --------------------------------------------------------------------------
HostStatus HOST_CALL getProperty(CastMemberServices* self, HostSymbol property, HostValue* value) {
    auto* member = reinterpret_cast<MemberObject*>(self);
    HostImpl& host = *member->object.host;
    const std::string* name = host.symbolName(property);
    if (name == nullptr || value == nullptr) return kHostBadValue;
    const Member& slot = memberOf(member);
    // An unused slot answers too, with size 0, an empty name, its number and the type "empty",
    // whereas getMedia and setMedia fail on it. Names are compared without case.
    if (sameNameNoCase(*name, "size")) {
        *value = HostValue{kValueInteger, static_cast<int32_t>(slot.bytes.size())};
    } else if (sameNameNoCase(*name, "name")) {
        *value = host.makeText(slot.name);
    } else if (sameNameNoCase(*name, "number")) {
        *value = HostValue{kValueInteger, member->number};
    } else if (sameNameNoCase(*name, "type")) {
        *value = slot.used ? HostValue{kValueSymbol, slot.type}
                           : HostValue{kValueSymbol, host.symbol("empty")};
    } else {
        // An unknown property leaves *value as the caller had it.
        return kHostBadValue;
    }
    return kHostOk;
}

// Gates both media calls: a record passes only when it asks for the label and the format named
// here. Symbols are made without case on first use, so comparing their numbers is enough. A null
// record answers false, which lets callers read media afterwards.
bool wholeMediaAsHandle(HostImpl& host, const MediaRecord* media) {
    return media != nullptr && media->label == host.symbol("Composite") &&
           media->format == host.symbol("moaHandle");
}

HostStatus HOST_CALL getMedia(CastMemberServices* self, MediaRecord* media) {
    auto* member = reinterpret_cast<MemberObject*>(self);
    HostImpl& host = *member->object.host;
    if (!wholeMediaAsHandle(host, media)) return kHostBadValue;
    const Member& slot = memberOf(member);
    if (!slot.used) return kHostFailed;
    // The caller gets a copy in a new handle, so later changes to the slot do not reach it.
    // Nothing here keeps track of the handle; it stays in the table until it is disposed of.
    const HostHandle handle = host.handles.create(slot.bytes.size());
    if (handle == kNoHandle) return kHostNoMemory;
    // An empty vector may give a null data pointer, which memcpy must not receive even for 0
    // bytes. The caller still gets a valid handle of size 0.
    if (!slot.bytes.empty())
        std::memcpy(host.handles.bytes(handle), slot.bytes.data(), slot.bytes.size());
    media->data = handle;
    return kHostOk;
}

HostStatus HOST_CALL setMedia(CastMemberServices* self, const MediaRecord* media) {
    auto* member = reinterpret_cast<MemberObject*>(self);
    HostImpl& host = *member->object.host;
    // The order matters: the first test rules out a null record before media->data is read, and
    // the second ensures that the block's address below is not null.
    if (!wholeMediaAsHandle(host, media) || !host.handles.exists(media->data)) return kHostBadValue;
    Member& slot = memberOf(member);
    if (!slot.used) return kHostFailed;
    const uint8_t* bytes = host.handles.bytes(media->data);
    // Replaces all the bytes and leaves type and name alone. The handle is only read and remains
    // the caller's; one of size 0 empties the slot but keeps it used.
    slot.bytes.assign(bytes, bytes + host.handles.size(media->data));
    return kHostOk;
}

constexpr CastMemberServicesOperations kMemberOperations{kHostObjectUnknown, getProperty, nullptr,
                                                         getMedia, setMedia};

// --- Casts ---------------------------------------------------------------------------------
HostStatus HOST_CALL findMemberByName(CastServices* self, const char* name, int32_t* number) {
    auto* cast = reinterpret_cast<CastObject*>(self);
    if (name == nullptr || number == nullptr) return kHostBadValue;
    const std::vector<Member>& members =
        cast->object.host->casts[static_cast<size_t>(cast->cast)].members;
    // The lowest matching slot wins. Unused slots are passed over, since their empty names would
    // otherwise match an empty search. *number is written only on a match.
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].used && sameNameNoCase(members[i].name, name)) {
            *number = static_cast<int32_t>(i + 1);
            return kHostOk;
        }
    }
    return kHostFailed;
}

// Succeeds for an unused slot as well, so a caller can ask for its type first. Each call makes a
// separate object whose single reference belongs to the caller.
HostStatus HOST_CALL getMember(CastServices* self, int32_t number, CastMemberServices** out) {
    auto* cast = reinterpret_cast<CastObject*>(self);
    if (out == nullptr || !slotInRange(number)) return kHostBadValue;
    auto* member = new MemberObject{
        {&kMemberOperations, cast->object.host, 1, destroyMember}, cast->cast, number};
    *out = reinterpret_cast<CastMemberServices*>(member);
    return kHostOk;
}

// A member made in a slot replaces what the slot held: it starts without media or name.
HostStatus HOST_CALL createMember(CastServices* self, int32_t number, HostSymbol type) {
    auto* cast = reinterpret_cast<CastObject*>(self);
    HostImpl& host = *cast->object.host;
    if (!slotInRange(number) || host.symbolName(type) == nullptr) return kHostBadValue;
    // Assigning a whole Member clears the old bytes and name in one step, and member objects
    // already handed out for this number now see the new one.
    host.casts[static_cast<size_t>(cast->cast)].members[static_cast<size_t>(number - 1)] =
        Member{true, type, "", {}};
    return kHostOk;
}

constexpr CastServicesOperations kCastOperations{
    kHostObjectUnknown, {}, findMemberByName, getMember, createMember};

// --- The movie -----------------------------------------------------------------------------
HostStatus HOST_CALL getCastByNumber(MovieServices* self, int32_t number, CastServices** out) {
    // Turns the 1-based number into an index and leaves the range check to getCast: with two
    // casts, 0 becomes -1 and 3 becomes 2, and both are refused.
    return hostOf(self).getCast(number - 1, out);
}

HostStatus HOST_CALL getCastByName(MovieServices* self, const char* name, CastServices** out) {
    if (name == nullptr) return kHostBadValue;
    HostImpl& host = hostOf(self);
    // An unknown name gives -1, which getCast answers with kHostFailed.
    return host.getCast(host.castByName(name), out);
}

}  // namespace

// A const at namespace scope is private to its source file unless declared extern first, so this
// line is what lets other files link to the table.
extern const MovieServicesOperations kMovieOperations;
const MovieServicesOperations kMovieOperations{
    kHostObjectUnknown, {}, getCastByNumber, getCastByName};

int HostImpl::castByName(std::string_view name) const {
    for (size_t i = 0; i < casts.size(); ++i) {
        if (sameNameNoCase(casts[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// Integers count from 1 and the answer from 0: with two casts, 2 gives 1, while 0 and 3 give -1.
// Any other value is taken as a name if textOf can read it as text.
int HostImpl::castOfValue(const HostValue& value) {
    if (value.type == kValueInteger) {
        return value.payload >= 1 && static_cast<size_t>(value.payload) <= casts.size()
                   ? value.payload - 1
                   : -1;
    }
    const std::optional<std::string> name = textOf(value);
    return name ? castByName(*name) : -1;
}

HostStatus HostImpl::getCast(int index, CastServices** out) {
    if (out == nullptr || index < 0 || static_cast<size_t>(index) >= casts.size()) {
        return kHostFailed;
    }
    // The count starts at 1 for the caller, whose last release runs destroyCast.
    auto* cast = new CastObject{{&kCastOperations, this, 1, destroyCast}, index};
    *out = reinterpret_cast<CastServices*>(cast);
    return kHostOk;
}

}  // namespace hostsim
