// The host's own call-script built-ins, which set up a scene for the Xtras: files, cast
// members and failure switches. A built-in given the wrong kinds of value answers
// kHostBadValue, which the script prints as a failed call.
#include <cstdio>

#include "host_impl.h"

namespace hostsim {

namespace {

// A failure carries kVoid beside its status, so a caller that looks at the value anyway finds no
// half-made result.
BuiltinResult failed(HostStatus status) {
    return BuiltinResult{status, kVoid};
}

// Built-ins that have nothing to answer pass kVoid here, so the status alone tells their success
// from a failure.
BuiltinResult succeeded(HostValue value) {
    return BuiltinResult{kHostOk, value};
}

// Nothing comes back when the file cannot be opened or a read fails; an empty file gives an empty
// string, so callers can tell the two apart. Binary mode keeps line ends and zero bytes as they
// are on disk.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
    // fread returns 0 at the end of the file and on an error alike, so only this flag separates a
    // whole file from a broken read. It must be taken before fclose, which ends the life of the
    // stream.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) return std::nullopt;
    return bytes;
}

// A member slot named by number or by name; -1 when none.
int32_t memberOfValue(HostImpl& host, const Cast& cast, const HostValue& value) {
    // A number is checked for its range only, so the number of an empty slot passes here, while
    // the name search below skips empty slots. Callers index with the number less one, which
    // relies on members having kMemberSlots entries.
    if (value.type == kValueInteger) {
        return value.payload >= 1 && value.payload <= kMemberSlots ? value.payload : -1;
    }
    const std::optional<std::string> name = host.textOf(value);
    if (!name) return -1;
    // The lowest used slot whose name matches without case wins; a later member of the same name
    // can be reached by its number only. The answer counts from 1, so index 0 is member 1.
    for (size_t i = 0; i < cast.members.size(); ++i) {
        if (cast.members[i].used && sameNameNoCase(cast.members[i].name, *name)) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return -1;
}

}  // namespace

// Each entry pairs a script name with a function over the call's arguments. The functions keep
// `this`, so the host object must stay at its address for as long as they can be called. Each one
// checks the argument count before it indexes args.
void HostImpl::addHostBuiltins() {
    builtins.push_back({"hostWriteFile", [this](std::span<const HostValue> args) {
                            if (args.size() != 2) return failed(kHostBadValue);
                            const std::optional<std::string> path = textOf(args[0]);
                            const std::optional<std::string> text = textOf(args[1]);
                            if (!path || !text) return failed(kHostBadValue);
                            std::FILE* file = std::fopen(path->c_str(), "wb");
                            if (file == nullptr) return failed(kHostFailed);
                            const bool written =
                                std::fwrite(text->data(), 1, text->size(), file) == text->size();
                            // fclose stands first in the condition so that the file is closed even
                            // after a short write. Its own result counts too, because buffered
                            // bytes may reach the disk only at the close and fail there.
                            if (std::fclose(file) != 0 || !written) return failed(kHostFailed);
                            return succeeded(kVoid);
                        }});
    builtins.push_back({"hostReadFile", [this](std::span<const HostValue> args) {
                            if (args.size() != 1) return failed(kHostBadValue);
                            const std::optional<std::string> path = textOf(args[0]);
                            if (!path) return failed(kHostBadValue);
                            const std::optional<std::string> bytes = readWholeFile(*path);
                            if (!bytes) return failed(kHostFailed);
                            return succeeded(makeText(*bytes));
                        }});
    // The first empty slot gets the member: its name, any type symbol, and the text's bytes
    // without a terminator.
    builtins.push_back(
        {"hostNewMember", [this](std::span<const HostValue> args) {
             if (args.size() != 4) return failed(kHostBadValue);
             const int cast = castOfValue(args[0]);
             const std::optional<std::string> name = textOf(args[1]);
             const std::optional<std::string> bytes = textOf(args[3]);
             if (cast < 0 || !name || args[2].type != kValueSymbol || !bytes)
                 return failed(kHostBadValue);
             std::vector<Member>& members = casts[static_cast<size_t>(cast)].members;
             for (size_t i = 0; i < members.size(); ++i) {
                 // Only the used flag decides whether a slot is free. The name is not compared
                 // with those of other members, so duplicates are accepted.
                 if (members[i].used) continue;
                 members[i] = Member{true, args[2].payload, *name,
                                     std::vector<uint8_t>(bytes->begin(), bytes->end())};
                 return succeeded(HostValue{kValueInteger, static_cast<int32_t>(i + 1)});
             }
             // The arguments were good but every slot is taken, hence kHostFailed and not
             // kHostBadValue.
             return failed(kHostFailed);
         }});
    builtins.push_back({"hostMemberBytes", [this](std::span<const HostValue> args) {
                            if (args.size() != 2) return failed(kHostBadValue);
                            const int cast = castOfValue(args[0]);
                            if (cast < 0) return failed(kHostBadValue);
                            const Cast& theCast = casts[static_cast<size_t>(cast)];
                            const int32_t member = memberOfValue(*this, theCast, args[1]);
                            if (member < 0) return failed(kHostBadValue);
                            const std::vector<uint8_t>& bytes =
                                theCast.members[static_cast<size_t>(member - 1)].bytes;
                            return succeeded(makeText(std::string(bytes.begin(), bytes.end())));
                        }});
    // hostFail("name", n): 0 turns the switch off; from 1 the first n - 1 calls pass and every
    // later one fails.
    builtins.push_back({"hostFail", [this](std::span<const HostValue> args) {
                            // The type is checked before the payload is used as a count, since the
                            // payload of another type, such as a text's handle, is no count.
                            if (args.size() != 2 || args[1].type != kValueInteger)
                                return failed(kHostBadValue);
                            const std::optional<std::string> name = textOf(args[0]);
                            if (!name) return failed(kHostBadValue);
                            // With n = 3, for example, two calls pass and the third and later ones
                            // fail.
                            owner.setFailure(*name, args[1].payload);
                            return succeeded(kVoid);
                        }});
}

}  // namespace hostsim
