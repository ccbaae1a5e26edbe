// QuorBase when the host withholds a service or its memory: each call answers a code or
// nothing, and none crashes or leaves a file open.
#include "xtra_script.h"

namespace {

using xtra_test::ScriptCase;

const ScriptCase kCases[] = {
    {"NoHandleForTheDescriptor",
     R"(put new(xtra "QuorBase", "h.db", "Create", ""))",
     "-- -44\n",
     {{"newHandle", 1}}},

    {"NoHandleServices",
     R"(set db = new(xtra "QuorBase", "h.db", "Create", "")
put db
hostFail("refuse:HandleServices", 0)
set db = new(xtra "QuorBase", "h.db", "Create", "")
put mStatus(db)
)",
     "-- -44\n-- 0\n",
     {{"refuse:HandleServices", 1}}},

    {"NoValueServices",
     R"(set db = new(xtra "QuorBase", "v.db", "Create", "")
put mStatus(db)
forget(db)
hostFail("refuse:ValueServices", 0)
set db = new(xtra "QuorBase", "v.db", "Create", "")
put mStatus(db)
)",
     "-- <Void>\n-- 0\n",
     {{"refuse:ValueServices", 1}}},

    {"TextsThatDoNotLock",
     R"(put new(xtra "QuorBase", "l.db", "Create", ""))",
     "-- -1211\n",
     {{"lockHandle", 1}}},
};

class HostFailure : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(HostFailure, ShowsWhatIsExpected) {
    xtra_test::expectScript("quorbase_", GetParam());
}

INSTANTIATE_TEST_SUITE_P(QuorBase, HostFailure, ::testing::ValuesIn(kCases), xtra_test::caseName);

}  // namespace
