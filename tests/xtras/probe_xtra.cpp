// Probe, a test Xtra on the shared database binding (tests only, never shipped): it shows the
// binding, the entry points and the host's services at work. Built twice, as "Probe" and
// "ProbeTwin" (PROBE_TWIN), to show two Xtras sharing the global memory of one process.
#include <cstdio>
#include <cstring>
#include <string>

#include "database_binding.h"
#include "platform.h"

namespace {

using namespace binding;

#if defined(PROBE_TWIN)
constexpr Identifier kProbeClassId = makeIdentifier("5E1F0A02-0000-4000-8000-00000000B0B2");
#define PROBE_NAME "ProbeTwin"
#define PROBE_GLOBAL "* twinSum *\n"
#else
constexpr Identifier kProbeClassId = makeIdentifier("5E1F0A01-0000-4000-8000-00000000B0B1");
#define PROBE_NAME "Probe"
#define PROBE_GLOBAL "* probeSum *\n"
#endif

constexpr char kMethodTable[] =
    "xtra " PROBE_NAME
    "\n"
    "-- a test Xtra\n"
    "new object me, *\n"
    "forget object me\n"
    "  -- an indented comment does not count\n"
    "mEcho object me, any value\n"
    "mArgs object me, *\n"
    "mReport object me, string text\n"
    "mCalls object me\n"
    "mMemberSize object me, any castLib, any castMember\n"
    "mMemberText object me, any castLib, any castMember\n"
    "mSetMemberText object me, any castLib, any castMember, string text\n"
    "mListSum object me, any list\n"
    "mHalf object me, integer n\n"
    "mOperation42 object me\n"
    "mShare object me, string text\n"
    "mShared object me, integer handle\n"
    "mIntl object me, string key\n"
    "\n" PROBE_GLOBAL "--";

struct ProbeScript {
    DatabaseXtraInstance base;
    MovieServices* movie;
    int32_t calls;
};

ProbeScript* probe(DatabaseXtraInstance* instance) {
    return reinterpret_cast<ProbeScript*>(instance);
}

ValueServices* values(DatabaseXtraInstance* instance) {
    return instance->services.values;
}

void answerInteger(DatabaseXtraInstance* instance, CallInfo* call, int32_t n) {
    values(instance)->operations->integerToValue(values(instance), n, &call->result);
}

void answerText(DatabaseXtraInstance* instance, CallInfo* call, const char* text) {
    values(instance)->operations->stringToValue(values(instance), text, &call->result);
}

bool hasArguments(CallInfo* call, int32_t count) {
    return call->argumentCount >= count;
}

// A text argument, read with its handle locked.
std::string textArgument(DatabaseXtraInstance* instance, const HostValue& value) {
    if (value.type != kValueText) return "";
    HandleServices* handles = instance->services.handles;
    const auto handle = static_cast<HostHandle>(value.payload);
    const char* text = static_cast<const char*>(handles->operations->lockHandle(handles, handle));
    std::string copy = text != nullptr ? text : "";
    if (text != nullptr) handles->operations->unlockHandle(handles, handle);
    return copy;
}

int32_t countCall(DatabaseXtraInstance* instance) {
    return ++probe(instance)->calls;
}

// new: a non-zero integer first argument is answered as new's code.
int32_t probeNew(DatabaseXtraInstance* instance, CallInfo* call) {
    probe(instance)->calls = 0;
    countCall(instance);
    if (hasArguments(call, 2) && call->arguments[1].type == kValueInteger) {
        return call->arguments[1].payload;
    }
    return 0;
}

int32_t probeForget(DatabaseXtraInstance* instance, CallInfo*) {
    countCall(instance);
    return 0;
}

int32_t probeEcho(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    call->result = call->arguments[1];
    values(instance)->operations->valueAddRef(values(instance), &call->result);
    return 0;
}

// Reports the count and the value types of the arguments after `me`, answers the count.
int32_t probeArgs(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    std::string line = "args " + std::to_string(call->argumentCount - 1) + ":";
    for (int32_t i = 1; i < call->argumentCount; ++i) {
        line.append(" ").append(std::to_string(call->arguments[i].type));
    }
    values(instance)->operations->reportMessage(values(instance), line.c_str());
    answerInteger(instance, call, call->argumentCount - 1);
    return 0;
}

int32_t probeReport(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    const std::string text = textArgument(instance, call->arguments[1]);
    values(instance)->operations->reportMessage(values(instance), text.c_str());
    return 0;
}

int32_t probeCalls(DatabaseXtraInstance* instance, CallInfo* call) {
    answerInteger(instance, call, countCall(instance));
    return 0;
}

// The member that castLib and castMember name, through the call's movie; the codes as the
// table Xtra answers them.
constexpr int32_t kNoCast = -1250;
constexpr int32_t kNoMember = -1251;

int32_t findMember(DatabaseXtraInstance* instance, CallInfo* call, CastServices** cast,
                   CastMemberServices** member) {
    ValueServices* v = values(instance);
    MovieServices* movie = probe(instance)->movie;
    const HostValue& castLib = call->arguments[1];
    const HostValue& castMember = call->arguments[2];
    int32_t number = 0;
    HostStatus status;
    if (v->operations->valueToInteger(v, &castLib, &number) == kHostOk) {
        status = movie->operations->getCastByNumber(movie, number, cast);
    } else {
        char name[32];
        v->operations->valueToString(v, &castLib, name, sizeof(name));
        status = movie->operations->getCastByName(movie, name, cast);
    }
    if (status != kHostOk) return kNoCast;
    if (v->operations->valueToInteger(v, &castMember, &number) != kHostOk) {
        char name[255];
        v->operations->valueToString(v, &castMember, name, sizeof(name));
        if ((*cast)->operations->findMemberByName(*cast, name, &number) != kHostOk) {
            releaseReference(*cast);
            return kNoMember;
        }
    }
    if ((*cast)->operations->getMember(*cast, number, member) != kHostOk) {
        releaseReference(*cast);
        return kNoMember;
    }
    return 0;
}

int32_t probeMemberSize(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 3)) return 0;
    CastServices* cast = nullptr;
    CastMemberServices* member = nullptr;
    int32_t code = findMember(instance, call, &cast, &member);
    if (code == 0) {
        ValueServices* v = values(instance);
        HostSymbol size = 0;
        v->operations->stringToSymbol(v, "size", &size);
        HostValue value{};
        member->operations->getProperty(member, size, &value);
        code = value.payload;
        releaseReference(member);
        releaseReference(cast);
    }
    answerInteger(instance, call, code);
    return 0;
}

MediaRecord wholeMedia(DatabaseXtraInstance* instance) {
    ValueServices* v = values(instance);
    MediaRecord media{0, 0, kNoHandle};
    v->operations->stringToSymbol(v, "Composite", &media.label);
    v->operations->stringToSymbol(v, "moaHandle", &media.format);
    return media;
}

int32_t probeMemberText(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 3)) return 0;
    CastServices* cast = nullptr;
    CastMemberServices* member = nullptr;
    const int32_t code = findMember(instance, call, &cast, &member);
    if (code != 0) {
        answerInteger(instance, call, code);
        return 0;
    }
    MediaRecord media = wholeMedia(instance);
    if (member->operations->getMedia(member, &media) == kHostOk) {
        HandleServices* handles = instance->services.handles;
        const uint32_t size = handles->operations->getHandleSize(handles, media.data);
        const char* bytes =
            static_cast<const char*>(handles->operations->lockHandle(handles, media.data));
        const std::string text(bytes, size);
        handles->operations->unlockHandle(handles, media.data);
        handles->operations->disposeHandle(handles, media.data);
        answerText(instance, call, text.c_str());
    } else {
        answerInteger(instance, call, -1252);
    }
    releaseReference(member);
    releaseReference(cast);
    return 0;
}

int32_t probeSetMemberText(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 4)) return 0;
    const std::string text = textArgument(instance, call->arguments[3]);
    CastServices* cast = nullptr;
    CastMemberServices* member = nullptr;
    int32_t code = findMember(instance, call, &cast, &member);
    if (code == 0) {
        HandleServices* handles = instance->services.handles;
        MediaRecord media = wholeMedia(instance);
        media.data = handles->operations->newHandle(handles, static_cast<uint32_t>(text.size()));
        void* bytes = handles->operations->lockHandle(handles, media.data);
        if (bytes != nullptr) {
            std::memcpy(bytes, text.data(), text.size());
            handles->operations->unlockHandle(handles, media.data);
            code = member->operations->setMedia(member, &media);
        }
        handles->operations->disposeHandle(handles, media.data);
        releaseReference(member);
        releaseReference(cast);
    }
    answerInteger(instance, call, code);
    return 0;
}

int32_t probeListSum(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    ListServices* lists = instance->services.lists;
    ValueServices* v = values(instance);
    const int32_t count = lists->operations->countElements(lists, &call->arguments[1]);
    int32_t sum = 0;
    for (int32_t i = 1; i <= count; ++i) {
        HostValue element{};
        int32_t n = 0;
        if (lists->operations->getElementAt(lists, &call->arguments[1], i, &element) == kHostOk &&
            v->operations->valueToInteger(v, &element, &n) == kHostOk) {
            sum += n;
        }
    }
    answerInteger(instance, call, sum);
    return 0;
}

int32_t probeHalf(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    values(instance)->operations->floatToValue(values(instance), call->arguments[1].payload / 2.0,
                                               &call->result);
    return 0;
}

int32_t probeOperation42(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    uint32_t word = 0x5A5A5A5A;
    uint8_t block[16] = {};
    const HostStatus status =
        values(instance)->operations->operation42(values(instance), &word, block);
    const bool untouched = word == 0x5A5A5A5A && block[0] == 0 && block[15] == 0;
    answerInteger(instance, call, status == kHostOk && untouched ? 0 : 1);
    return 0;
}

// A global memory block of the process holding the text; its handle as an integer.
int32_t probeShare(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    const std::string text = textArgument(instance, call->arguments[1]);
    tundril::GlobalHandle handle = tundril::allocGlobalHandle(text.size() + 1);
    char* bytes = static_cast<char*>(tundril::lockGlobalHandle(handle));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    tundril::unlockGlobalHandle(handle);
    answerInteger(instance, call, static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)));
    return 0;
}

// The text of a block that mShare made, in this Xtra or another; the block is freed.
int32_t probeShared(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    auto handle =
        reinterpret_cast<tundril::GlobalHandle>(static_cast<intptr_t>(call->arguments[1].payload));
    const char* bytes = static_cast<const char*>(tundril::lockGlobalHandle(handle));
    if (bytes == nullptr) {
        answerInteger(instance, call, -53);
        return 0;
    }
    answerText(instance, call, bytes);
    tundril::unlockGlobalHandle(handle);
    tundril::freeGlobalHandle(handle);
    return 0;
}

// The [intl] setting of the key as the date texts read it, "<missing>" for none.
int32_t probeIntl(DatabaseXtraInstance* instance, CallInfo* call) {
    countCall(instance);
    if (!hasArguments(call, 2)) return 0;
    const std::string key = textArgument(instance, call->arguments[1]);
    char value[64];
    tundril::getProfileString("intl", key.c_str(), "<missing>", value, sizeof(value));
    answerText(instance, call, value);
    return 0;
}

// A global handler: the sum of its integer arguments, which start at argument 0.
int32_t probeSum(DatabaseXtraInstance* instance, CallInfo* call) {
    int32_t sum = 0;
    for (int32_t i = 0; i < call->argumentCount; ++i) {
        if (call->arguments[i].type == kValueInteger) sum += call->arguments[i].payload;
    }
    answerInteger(instance, call, sum);
    return 0;
}

constexpr MethodHandler kHandlers[] = {
    probeNew,           probeForget,  probeEcho,       probeArgs,
    probeReport,        probeCalls,   probeMemberSize, probeMemberText,
    probeSetMemberText, probeListSum, probeHalf,       probeOperation42,
    probeShare,         probeShared,  probeIntl,       probeSum,
};

MovieServices** movieField(DatabaseXtraInstance* instance) {
    return &probe(instance)->movie;
}

constexpr DatabaseXtra kProbe{&kProbeClassId, kMethodTable,
                              kHandlers,      static_cast<int32_t>(std::size(kHandlers)),
                              movieField,     true};

constexpr XtraClass kClasses[] = {
    {&kProbeClassId, 1, sizeof(ProbeScript), acquireHostServices, releaseHostServices,
     kDatabaseInterfaces, 2},
};
constexpr ClassTable kClassTable{kClasses, 1};

}  // namespace

const binding::DatabaseXtra& binding::databaseXtra() {
    return kProbe;
}

const host::ClassTable& host::xtraClassTable() {
    return kClassTable;
}
