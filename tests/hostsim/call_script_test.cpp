// Call scripts against the test Xtras, loaded as the host loads them (DLLs under Wine, shared
// objects natively): each script's message window, its exit code, and that the run left no
// handle, value or service reference behind.
#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "temp_path.h"

namespace {

struct ScriptCase {
    const char* name;
    const char* script;
    const char* output;
    int exitCode;
};

const ScriptCase kCases[] = {
    {"objects and their methods",
     "set p = new(xtra \"Probe\")\nput p\nput p.mCalls()\nput mCalls(p)\nput xtra \"probe\"\n",
     "-- <Xtra child \"Probe\">\n-- 2\n-- 3\n-- <Xtra \"Probe\">\n", 0},
    {"values shown as the message window shows them",
     "p = new(xtra \"Probe\")\n"
     "put mEcho(p, [1, \"two\", #Three, 4.5, -0.125, [VOID], []])\n"
     "put mEcho(p, -12)\nput mEcho(p, VOID)\nput mHalf(p, 7)\nput TRUE & FALSE\n"
     "put \"a\" & QUOTE & TAB & \"b\"\nput EMPTY\n",
     "-- [1, \"two\", #Three, 4.5000, -0.1250, [<Void>], []]\n-- -12\n-- <Void>\n-- 3.5000\n"
     "-- \"10\"\n-- \"a\"\tb\"\n-- \"\"\n",
     0},
    {"arguments reach the Xtra as given",
     "set p = new(xtra \"Probe\")\nput mArgs(p, 1, \"a\", #b, 2.5, [], VOID)\nput p.mArgs()\n",
     "args 6: 4 1 2 9 6 0\n-- 6\nargs 0:\n-- 0\n", 0},
    {"reported lines and concatenation",
     "set p = new(xtra \"Probe\")\nmReport(p, \"one\" & 2 && #three)\nmReport(p, \"ends\" & "
     "RETURN)\n"
     "p.mReport(\"two lines\\n\")\n",
     "one2 three\nends\r\ntwo lines\\n\n", 0},
    {"global handlers", "put probeSum(1, 2, 3)\nput twinSum(4, 5)\nput PROBESUM()\n",
     "-- 6\n-- 9\n-- 0\n", 0},
    {"new with a result gives the result and drops the object",
     "set q = new(xtra \"Probe\", 7)\nput q\nset r = new(xtra \"ProbeTwin\", 0)\nput r\n",
     "-- 7\n-- <Xtra child \"ProbeTwin\">\n", 0},
    {"lists through the list services",
     "set p = new(xtra \"Probe\")\nput mListSum(p, [1, 2, 3, \"x\", [4]])\nput mListSum(p, 5)\n",
     "-- 6\n-- 0\n", 0},
    {"cast members by number and by name",
     "set p = new(xtra \"Probe\")\n"
     "n = hostNewMember(1, \"greeting\", #text, \"Hi there\")\nput n\n"
     "put hostNewMember(\"Second\", \"other\", #anyType, \"\")\n"
     "put mMemberSize(p, 1, n)\nput mMemberSize(p, \"internal\", \"GREETING\")\n"
     "put mMemberSize(p, 1, 2)\nput mMemberText(p, 1, n)\n"
     "put mSetMemberText(p, 1, \"greeting\", \"changed\")\nput hostMemberBytes(1, n)\n"
     "put hostMemberBytes(\"Internal\", \"greeting\")\nput mMemberSize(p, 2, \"other\")\n"
     "put mMemberSize(p, 3, 1)\nput mMemberSize(p, \"Third\", 1)\n"
     "put mMemberSize(p, 2, \"nobody\")\nput mSetMemberText(p, 1, 5, \"x\")\n"
     "put mMemberText(p, 1, 1000)\n",
     "-- 1\n-- 1\n-- 8\n-- 8\n-- 0\n-- \"Hi there\"\n-- 0\n-- \"changed\"\n-- \"changed\"\n"
     "-- 0\n-- -1250\n-- -1250\n-- -1251\n-- -2147467259\n-- -1252\n",
     0},
    {"member slots fill in order and a member name may be reused",
     "put hostNewMember(2, \"a\", #x, \"1\")\nput hostNewMember(2, \"b\", #x, \"22\")\n"
     "put hostMemberBytes(2, 2)\nput hostMemberBytes(2, \"A\")\nput hostMemberBytes(2, 3)\n",
     "-- 1\n-- 2\n-- \"22\"\n-- \"1\"\n-- \"\"\n", 0},
    {"host files",
     "hostWriteFile(\"@TEMP@\", \"line one\" & RETURN & \"two\")\n"
     "put hostReadFile(\"@TEMP@\")\n"
     "put hostReadFile(\"no/such/hostsim/file\")\n",
     "-- \"line one\rtwo\"\n-- status 0x80004005\n-- <Void>\n", 0},
    {"operation 42 answers 0 and writes nothing",
     "set p = new(xtra \"Probe\")\nput mOperation42(p)\n", "-- 0\n", 0},
    {"a global memory handle of one Xtra is valid in another",
     "set p = new(xtra \"Probe\")\nset t = new(xtra \"ProbeTwin\")\n"
     "h = mShare(p, \"across\")\nput mShared(t, h)\n",
     "-- \"across\"\n", 0},
    {"a failing movie query is answered and no method runs",
     "set p = new(xtra \"Probe\")\nhostFail(\"movie\", 1)\nput mCalls(p)\nput p.mCalls()\n"
     "hostFail(\"movie\", 0)\nput mCalls(p)\nhostFail(\"movie\", 2)\nput mCalls(p)\nput "
     "mCalls(p)\n",
     "-- status 0x80004005\n-- <Void>\n-- status 0x80004005\n-- <Void>\n-- 2\n-- 3\n"
     "-- status 0x80004005\n-- <Void>\n",
     0},
    {"a refused player leaves new without its object",
     "hostFail(\"refuse:PlayerServices\", 1)\nset p = new(xtra \"Probe\")\nput p\n",
     "-- status 0x80040004\n-- <Void>\n", 0},
    {"a variable set again releases its object",
     "set p = new(xtra \"Probe\")\nset p = 1\nput p\nset p = new(xtra \"Probe\")\nput p\n",
     "-- 1\n-- <Xtra child \"Probe\">\n", 0},
    {"names without case", "SET P = NEW(XTRA \"PROBE\")\nPUT P.MCALLS()\nput mcalls(p)\n",
     "-- 2\n-- 3\n", 0},
    {"comments and blank lines", "-- nothing\n\n   \nput 1 -- one\n", "-- 1\n", 0},
    {"a syntax error stops before anything runs", "put 1\nput (\n", "", 2},
    {"an unterminated string", "put \"abc\n", "", 2},
    {"a bare value is no statement", "put 1\n5\n", "", 2},
    {"an unknown handler stops the script", "put 1\nnoSuchHandler(1)\nput 2\n", "-- 1\n", 3},
    {"an unknown variable stops the script", "put nothing\n", "", 3},
    {"an unknown Xtra stops the script", "set p = new(xtra \"Nobody\")\n", "", 3},
    {"a method the Xtra lacks stops the script", "set p = new(xtra \"Probe\")\np.mNothing()\n", "",
     3},
};

class CallScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(CallScript, PrintsItsMessageWindow) {
    const ScriptCase& c = GetParam();
    std::string window;
    hostsim::Host host([&window](std::string_view text) { window += text; });
    host.applyIntl();
    std::string error;
    ASSERT_TRUE(host.loadXtras(QUOR_TEST_XTRAS_FOLDER, &error)) << error;
    // @TEMP@ names a scratch file of the test.
    quor_test::TempPath scratch("hostsim");
    std::string script = c.script;
    for (size_t at; (at = script.find("@TEMP@")) != std::string::npos;) {
        script.replace(at, 6, scratch.str());
    }
    EXPECT_EQ(host.runScript(script, &error), c.exitCode) << error;
    EXPECT_EQ(window, c.output);
    EXPECT_EQ(host.liveHandles(), 0);
    EXPECT_EQ(host.heldServiceReferences(), 0);
    EXPECT_EQ(host.canUnloadNow("Probe"), host::kHostOk);
    EXPECT_EQ(host.canUnloadNow("ProbeTwin"), host::kHostOk);
}

INSTANTIATE_TEST_SUITE_P(Scripts, CallScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
                                     name += *p;
                             }
                             return name;
                         });

TEST(CallScript, DllCanUnloadNowWhileObjectsLive) {
    std::string window;
    hostsim::Host host([&window](std::string_view text) { window += text; });
    std::string error;
    ASSERT_TRUE(host.loadXtras(QUOR_TEST_XTRAS_FOLDER, &error)) << error;
    host.addBuiltin("canUnload", [&host](std::span<const host::HostValue>) {
        return hostsim::BuiltinResult{0, host.makeInteger(host.canUnloadNow("Probe"))};
    });
    EXPECT_EQ(host.runScript("put canUnload()\nset p = new(xtra \"Probe\")\nput canUnload()\n"
                             "set p = 0\nput canUnload()\nset p = new(xtra \"Probe\")\n",
                             &error),
              0)
        << error;
    EXPECT_EQ(window, "-- 0\n-- -2147221501\n-- 0\n");
    EXPECT_EQ(host.canUnloadNow("Probe"), host::kHostOk);
}

}  // namespace
