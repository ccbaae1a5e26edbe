// The shared database binding against a scripted fake host: which services are acquired and
// released, what registerXtra asks of the registry, and the rules of the call frame.
#include "database_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace binding;

// --- A fake host that records every call ---------------------------------------------------
struct FakeService {
    // The operations pointer comes first, as in the host's own interfaces, so that a FakeService
    // can be cast to any of them.
    const UnknownOperations* operations;
    // References taken minus references given back: 0 at the end of a test means the code under
    // test balanced them.
    int references;
};

uint32_t HOST_CALL fakeAddRef(void* self) {
    return static_cast<uint32_t>(++static_cast<FakeService*>(self)->references);
}
uint32_t HOST_CALL fakeRelease(void* self) {
    return static_cast<uint32_t>(--static_cast<FakeService*>(self)->references);
}
HostStatus HOST_CALL noInterface(void*, const Identifier*, void**) {
    return kHostNoInterface;
}

struct FakeHost;
// The fake callbacks are plain functions and get no pointer to the host, so they find the running
// test's host here. SetUp must set it before any of them is called.
FakeHost* gHost;

struct FakeMovie {
    // First for the same reason as in FakeService: getActiveMovie hands this struct out as a
    // MovieServices.
    const MovieServicesOperations* operations;
    int references;
};

struct FakeHost {
    std::vector<Identifier> queried;
    std::vector<Identifier> refused;
    // Filled by the position of the query, not by identifier: the first service asked for is
    // services[0].
    FakeService services[kHostServiceCount];
    HostStatus movieStatus = kHostOk;
    FakeMovie movie{nullptr, 0};
    int movieQueries = 0;
    std::vector<int32_t> integersMade;
};

HostStatus HOST_CALL callbackQuery(void*, const Identifier* id, void** out) {
    // Recorded before the refusal check, so a refused identifier uses up its slot. When the third
    // query is refused, services[2] stays untouched and the fourth query gets services[3].
    gHost->queried.push_back(*id);
    for (const Identifier& refused : gHost->refused) {
        if (refused == *id) return kHostNoInterface;
    }
    FakeService& service = gHost->services[gHost->queried.size() - 1];
    ++service.references;
    *out = &service;
    return kHostOk;
}

const HostCallbackOperations kCallbackOps{{callbackQuery, fakeAddRef, fakeRelease}, nullptr};
HostCallback gCallback{&kCallbackOps};

HostStatus HOST_CALL getActiveMovie(PlayerServices*, MovieServices** movie) {
    ++gHost->movieQueries;
    // A failing query takes no reference and leaves *movie unwritten, so a caller that released a
    // movie all the same would show up as a count below zero.
    if (gHost->movieStatus != kHostOk) return gHost->movieStatus;
    ++gHost->movie.references;
    *movie = reinterpret_cast<MovieServices*>(&gHost->movie);
    return kHostOk;
}

HostStatus HOST_CALL integerToValue(ValueServices*, int32_t n, HostValue* value) {
    gHost->integersMade.push_back(n);
    *value = HostValue{kValueInteger, n};
    return kHostOk;
}

PlayerServicesOperations makePlayerOps() {
    // The entries not set below stay null, so a call to any other player service would go through
    // a null pointer instead of passing unnoticed.
    PlayerServicesOperations ops{};
    ops.unknown = {noInterface, fakeAddRef, fakeRelease};
    ops.getActiveMovie = getActiveMovie;
    return ops;
}
ValueServicesOperations makeValueOps() {
    ValueServicesOperations ops{};
    ops.unknown = {noInterface, fakeAddRef, fakeRelease};
    ops.integerToValue = integerToValue;
    return ops;
}
const PlayerServicesOperations kPlayerOps = makePlayerOps();
const ValueServicesOperations kValueOps = makeValueOps();
const UnknownOperations kPlainOps{noInterface, fakeAddRef, fakeRelease};
const MovieServicesOperations kMovieOps{
    {noInterface, fakeAddRef, fakeRelease}, {}, nullptr, nullptr};

// --- The deliverable under test: two handlers that record what they saw --------------------
struct TestScript {
    // Must stay the first member: the handlers and movieField cast the instance pointer back to a
    // TestScript.
    DatabaseXtraInstance base;
    MovieServices* movie;
};

std::vector<int32_t> gHandled;
MovieServices* gMovieSeen;
// What handleNew answers, set by the test before the call.
int32_t gNewCode;

int32_t handleNew(DatabaseXtraInstance* instance, CallInfo*) {
    gHandled.push_back(0);
    // Noted during the call, because the frame clears the field again before it returns.
    gMovieSeen = reinterpret_cast<TestScript*>(instance)->movie;
    return gNewCode;
}
int32_t handleOther(DatabaseXtraInstance* instance, CallInfo* call) {
    gHandled.push_back(call->selector);
    gMovieSeen = reinterpret_cast<TestScript*>(instance)->movie;
    // A non-zero answer from a method other than new, which the frame must not turn into a result.
    return -7;
}

constexpr Identifier kTestClassId = makeIdentifier("5E1F0A03-0000-4000-8000-00000000B0B3");
constexpr char kTestMethods[] = "xtra Test\nnew object me\nmOther object me\n";
// The selector is the index into this table: 0 runs handleNew, 1 runs handleOther, and 2 is the
// first one beyond it.
constexpr MethodHandler kHandlers[] = {handleNew, handleOther};
MovieServices** movieField(DatabaseXtraInstance* instance) {
    return &reinterpret_cast<TestScript*>(instance)->movie;
}
// Not const, since one test switches newCodeIsResult off and on again.
DatabaseXtra gXtra{&kTestClassId, kTestMethods, kHandlers, 2, movieField, true};
constexpr XtraClass kClasses[] = {{&kTestClassId, 1, sizeof(TestScript), acquireHostServices,
                                   releaseHostServices, kDatabaseInterfaces, 2}};
constexpr ClassTable kTable{kClasses, 1};

class Binding : public ::testing::Test {
protected:
    void SetUp() override {
        gHost = &host_;
        for (FakeService& service : host_.services) service = FakeService{&kPlainOps, 0};
        host_.movie = FakeMovie{&kMovieOps, 0};
        // Filling the instance with a non-zero pattern makes the null checks count: a service
        // field that acquireHostServices skipped would hold 0xA5 bytes, not null. The callback has
        // to be set after this, or it would be overwritten.
        std::memset(&script_, 0xA5, sizeof(script_));
        script_.base.header.callback = &gCallback;
        gHandled.clear();
        gMovieSeen = nullptr;
        gNewCode = 0;
    }

    // An instance whose player and value services are the fake ones.
    void withServices() {
        script_.base.services = HostServices{};
        // Slots 5 and 3 are where the player and value services land in the order of acquisition;
        // here they get tables with a working getActiveMovie and integerToValue in place of the
        // plain ones.
        host_.services[5].operations = &kPlayerOps.unknown;
        host_.services[3].operations = &kValueOps.unknown;
        script_.base.services.player = reinterpret_cast<PlayerServices*>(&host_.services[5]);
        script_.base.services.values = reinterpret_cast<ValueServices*>(&host_.services[3]);
        script_.movie = nullptr;
    }

    // Fills the whole CallInfo anew, so that a result left by an earlier call cannot be taken for
    // this one's.
    HostStatus call(int32_t selector, CallInfo* info) {
        *info = CallInfo{{0, 0}, selector, HostValue{0, 0}, 1, nullptr};
        return runCallFrame(&script_.base, info, gXtra);
    }

    FakeHost host_;
    TestScript script_;
};

TEST_F(Binding, AcquiresTheSevenServicesInOrderAndKeepsGoingPastARefusal) {
    // The third and the fifth query are refused, so slots 2 and 4 stay unused while the later
    // services still land in 3, 5 and 6.
    host_.refused = {kHeldServiceBId, kListServicesId};
    EXPECT_EQ(acquireHostServices(&script_.base.header), kHostOk);
    const std::vector<Identifier> expected = {kHandleServicesId, kHeldServiceAId, kHeldServiceBId,
                                              kValueServicesId,  kListServicesId, kPlayerServicesId,
                                              kHeldServiceCId};
    EXPECT_EQ(host_.queried, expected);
    // A reference, not a copy: the loop after the release looks at the same fields again.
    const HostServices& s = script_.base.services;
    EXPECT_EQ(s.handles, reinterpret_cast<HandleServices*>(&host_.services[0]));
    EXPECT_EQ(s.heldA, reinterpret_cast<Unknown*>(&host_.services[1]));
    EXPECT_EQ(s.heldB, nullptr);
    EXPECT_EQ(s.values, reinterpret_cast<ValueServices*>(&host_.services[3]));
    EXPECT_EQ(s.lists, nullptr);
    EXPECT_EQ(s.player, reinterpret_cast<PlayerServices*>(&host_.services[5]));
    EXPECT_EQ(s.heldC, reinterpret_cast<Unknown*>(&host_.services[6]));

    EXPECT_EQ(releaseHostServices(&script_.base.header), kHostOk);
    for (const FakeService& service : host_.services) EXPECT_EQ(service.references, 0);
    // Walks HostServices as an array, which relies on its being exactly kHostServiceCount pointers
    // in a row.
    const void* const* fields = reinterpret_cast<const void* const*>(&s);
    for (int i = 0; i < kHostServiceCount; ++i) EXPECT_EQ(fields[i], nullptr) << i;
}

TEST_F(Binding, AnInstanceExistsWithEveryServiceRefused) {
    host_.refused = {kHandleServicesId, kHeldServiceAId,   kHeldServiceBId, kValueServicesId,
                     kListServicesId,   kPlayerServicesId, kHeldServiceCId};
    EXPECT_EQ(acquireHostServices(&script_.base.header), kHostOk);
    // Each refusal is followed by the next query, so all seven are asked for; the release then
    // meets nothing but null fields.
    EXPECT_EQ(host_.queried.size(), 7u);
    EXPECT_EQ(releaseHostServices(&script_.base.header), kHostOk);
}

// --- registerXtra ------------------------------------------------------------------------
struct FakeRegistry {
    // The two statuses are what the fakes answer; the other members record what they were asked.
    HostStatus addStatus = kHostOk;
    HostStatus putStatus = kHostOk;
    int adds = 0;
    Identifier addedClass{};
    Identifier addedInterface{};
    HostDictionary* xtraDictionary = nullptr;
    struct Put {
        int32_t type;
        // Kept as the bare address, so the test can tell that the method table itself was passed
        // and not a copy of it.
        const void* data;
        int32_t size;
        std::string key;
    };
    std::vector<Put> puts;
    int entryReleases = 0;
} gRegistry;

uint32_t HOST_CALL entryRelease(void*) {
    // Counts the releases instead of keeping a balance, so that a single release of the entry is
    // visible as 1.
    return static_cast<uint32_t>(++gRegistry.entryReleases);
}
HostStatus HOST_CALL putEntry(HostDictionary*, int32_t type, const void* data, int32_t size,
                              const char* key) {
    gRegistry.puts.push_back({type, data, size, key});
    return gRegistry.putStatus;
}
const HostDictionaryOperations kEntryOps{
    {noInterface, fakeAddRef, entryRelease}, nullptr, nullptr, nullptr, putEntry};
HostDictionary gEntry{&kEntryOps};
HostDictionary gXtraDictionary{&kEntryOps};

HostStatus HOST_CALL addRegistryEntry(RegistrationCache*, HostDictionary* xtra,
                                      const Identifier* classId, const Identifier* interfaceId,
                                      HostDictionary** entry) {
    ++gRegistry.adds;
    gRegistry.xtraDictionary = xtra;
    gRegistry.addedClass = *classId;
    gRegistry.addedInterface = *interfaceId;
    // The request is recorded first, so a failing add still counts; *entry stays unwritten then.
    if (gRegistry.addStatus != kHostOk) return gRegistry.addStatus;
    *entry = &gEntry;
    return kHostOk;
}
const RegistrationCacheOperations kCacheOps{
    {noInterface, fakeAddRef, fakeRelease}, nullptr, nullptr, nullptr, nullptr, addRegistryEntry};
RegistrationCache gCache{&kCacheOps};

TEST(RegisterXtra, PutsTheMethodTableIntoTheScriptEntryAndKeepsTheEntry) {
    // The registry is a global shared by these tests, so each one starts by resetting it.
    gRegistry = FakeRegistry{};
    EXPECT_EQ(registerXtra(&gCache, &gXtraDictionary, kTestClassId, kTestMethods), kHostOk);
    EXPECT_EQ(gRegistry.adds, 1);
    EXPECT_EQ(gRegistry.xtraDictionary, &gXtraDictionary);
    EXPECT_EQ(gRegistry.addedClass, kTestClassId);
    EXPECT_EQ(gRegistry.addedInterface, kScriptInterfaceId);
    ASSERT_EQ(gRegistry.puts.size(), 1u);
    EXPECT_EQ(gRegistry.puts[0].type, kEntryText);
    EXPECT_EQ(gRegistry.puts[0].data, static_cast<const void*>(kTestMethods));
    EXPECT_EQ(gRegistry.puts[0].size, 0);
    EXPECT_EQ(gRegistry.puts[0].key, "msgTable");
    // registerXtra leaves the entry's reference alone, where one might expect a release.
    EXPECT_EQ(gRegistry.entryReleases, 0);
}

TEST(RegisterXtra, AFailingEntryIsAnsweredAndNothingIsPut) {
    gRegistry = FakeRegistry{};
    gRegistry.addStatus = kHostNoMemory;
    EXPECT_EQ(registerXtra(&gCache, &gXtraDictionary, kTestClassId, kTestMethods), kHostNoMemory);
    EXPECT_TRUE(gRegistry.puts.empty());
}

TEST(RegisterXtra, AFailingPutIsAnswered) {
    gRegistry = FakeRegistry{};
    // An arbitrary failure code, to see that it comes back unchanged and not mapped to a general
    // one.
    gRegistry.putStatus = hostStatus(0x80040077u);
    EXPECT_EQ(registerXtra(&gCache, &gXtraDictionary, kTestClassId, kTestMethods),
              hostStatus(0x80040077u));
}

// --- The call frame ----------------------------------------------------------------------
TEST_F(Binding, ASelectorBeyondTheTableRunsNothingAndAnswersZero) {
    withServices();
    CallInfo info;
    // 2 is the first selector past the two handlers, and -1 checks that a negative one does not
    // index in front of the table.
    for (int32_t selector : {2, 13, 1000, -1}) {
        EXPECT_EQ(call(selector, &info), kHostOk) << selector;
        EXPECT_EQ(info.result.type, 0);
    }
    EXPECT_TRUE(gHandled.empty());
    // The frame asks for the movie before it looks at the selector: four calls make four queries,
    // and each movie is given back although no method ran.
    EXPECT_EQ(host_.movie.references, 0);
    EXPECT_EQ(host_.movieQueries, 4);
}

TEST_F(Binding, AFailingMovieQueryIsAnsweredAndNoMethodRuns) {
    withServices();
    CallInfo info;
    // A call that succeeds comes first, so that a movie has been through the field. Were its
    // pointer still there, the failing call could release it a second time and the count would
    // drop to -1.
    ASSERT_EQ(call(1, &info), kHostOk);
    ASSERT_EQ(gHandled.size(), 1u);
    host_.movieStatus = hostStatus(0x80040123u);
    EXPECT_EQ(call(1, &info), hostStatus(0x80040123u));
    EXPECT_EQ(gHandled.size(), 1u);
    EXPECT_EQ(host_.movie.references, 0);  // the earlier call's movie was not released again
}

TEST_F(Binding, TheMovieIsKeptForTheCallAndReleasedOnceAfterIt) {
    withServices();
    CallInfo info;
    EXPECT_EQ(call(1, &info), kHostOk);
    EXPECT_EQ(gMovieSeen, reinterpret_cast<MovieServices*>(&host_.movie));
    // The handler saw the movie, yet the field is null again afterwards, so no pointer outlives
    // its reference.
    EXPECT_EQ(script_.movie, nullptr);
    EXPECT_EQ(host_.movie.references, 0);
    EXPECT_TRUE(host_.integersMade.empty());  // -7 of another method is not the result
}

TEST_F(Binding, AFailingNewHasItsCodeAsTheResultWhenTheXtraAsks) {
    withServices();
    CallInfo info;
    gNewCode = -1205;
    // The frame itself answers kHostOk; the code -1205 travels only in the result value.
    EXPECT_EQ(call(0, &info), kHostOk);
    EXPECT_EQ(info.result.type, kValueInteger);
    EXPECT_EQ(info.result.payload, -1205);
    // With the flag off the same failing code leaves the result untouched.
    gXtra.newCodeIsResult = false;
    EXPECT_EQ(call(0, &info), kHostOk);
    EXPECT_EQ(info.result.type, 0);
    // gXtra is shared by every test in the process, so the flag is put back; it also has to be on
    // for the last case, where a code of 0 makes no result.
    gXtra.newCodeIsResult = true;
    gNewCode = 0;
    EXPECT_EQ(call(0, &info), kHostOk);
    EXPECT_EQ(info.result.type, 0);
}

TEST_F(Binding, WithoutThePlayerNoMethodRuns) {
    withServices();
    // Without a player there is nobody to ask for the movie, so the frame stops before the
    // handler.
    script_.base.services.player = nullptr;
    CallInfo info;
    EXPECT_EQ(call(1, &info), kHostNoInterface);
    EXPECT_TRUE(gHandled.empty());
}

}  // namespace

// Answers the object itself, so a flag changed by a test is seen through this reference too.
const binding::DatabaseXtra& binding::databaseXtra() {
    return gXtra;
}

const host::ClassTable& host::xtraClassTable() {
    return kTable;
}
