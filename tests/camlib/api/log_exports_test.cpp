/*
 * Checks the exported calls that change the private flag word and open the trace log. The tests
 * share process-wide state, g_privateFlags and g_logOpen, so the fixture resets it around every
 * test. Flag tests seed the word directly, call an export, then read the word back through
 * DllgetPrivateFlag. Log file tests go through a FakeSysEnv, which supplies paths and can make an
 * open fail with a chosen errno.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/static_init.h"
#include "camlib/core/sys_env.h"
#include "camlib/core/trace_log.h"
#include "tests/support/fake_sys_env.h"

namespace calvex {
namespace {

constexpr uint32_t kLevelBits = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE;

class LogExports : public ::testing::Test {
protected:
    void SetUp() override { resetLoadStateForTests(); }
    void TearDown() override { resetLoadStateForTests(); }
};

TEST_F(LogExports, PutPrivateFlagReplacesTheMaskedBits)
{
    // The expected word is (old & ~mask) | set: the mask covers VERBOSE, so it goes and DEBUG
    // takes its place.
    g_privateFlags = PRIVFLAG_LOG_VERBOSE;
    EXPECT_EQ(DllputPrivateFlag(PRIVFLAG_LOG_DEBUG, kLevelBits), 0);
    EXPECT_EQ(DllgetPrivateFlag(), PRIVFLAG_LOG_DEBUG);
    // Bits outside the mask are kept, bits of set outside the mask are still set.
    EXPECT_EQ(DllputPrivateFlag(PRIVFLAG_BYPASS, 0), 0);
    EXPECT_EQ(DllgetPrivateFlag(), PRIVFLAG_LOG_DEBUG | PRIVFLAG_BYPASS);
}

TEST_F(LogExports, LogLevelSetsExactlyOneLevelAndNothingElse)
{
    constexpr uint32_t kOthers = ~kLevelBits; // every non-level bit set, must survive
    struct Case {
        uint32_t before;
        unsigned level;
        HRESULT result;
        uint32_t after;
    };
    // Levels 0 to 4 mean no bit, ERROR, DEBUG, VERBOSE and VERBOSE again. S_FALSE reports a word
    // that already had the wanted bits, and a level above 4 leaves the word alone.
    const Case cases[] = {
        {kOthers | PRIVFLAG_LOG_VERBOSE, 2, S_OK, kOthers | PRIVFLAG_LOG_DEBUG},
        {kOthers | PRIVFLAG_LOG_DEBUG, 2, S_FALSE, kOthers | PRIVFLAG_LOG_DEBUG},
        {kOthers | PRIVFLAG_LOG_DEBUG, 5, E_INVALIDARG, kOthers | PRIVFLAG_LOG_DEBUG},
        {kOthers, 0, S_FALSE, kOthers},
        {kOthers | PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG, 0, S_OK, kOthers},
        {kOthers | PRIVFLAG_LOG_DEBUG, 1, S_OK, kOthers | PRIVFLAG_LOG_ERROR},
        {kOthers | PRIVFLAG_LOG_DEBUG, 3, S_OK, kOthers | PRIVFLAG_LOG_VERBOSE},
        {kOthers | PRIVFLAG_LOG_DEBUG, 4, S_OK, kOthers | PRIVFLAG_LOG_VERBOSE},
        {kOthers | PRIVFLAG_LOG_VERBOSE, 4, S_FALSE, kOthers | PRIVFLAG_LOG_VERBOSE},
        // Two level bits set: 3 still has to clear the other.
        {PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE, 3, S_OK, PRIVFLAG_LOG_VERBOSE},
        {0, 0xFFFFFFFFu, E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " on 0x" << std::hex
                                        << c.before);
        g_privateFlags = c.before;
        EXPECT_EQ(Calvexcam_log_Level(c.level), c.result);
        EXPECT_EQ(DllgetPrivateFlag(), c.after);
    }
    // Unlike the loop, nothing reseeds the word between these calls, so the second must see what
    // the first stored.
    g_privateFlags = 0;
    EXPECT_EQ(Calvexcam_log_Level(2), S_OK);
    EXPECT_EQ(Calvexcam_log_Level(2), S_FALSE);
}

TEST_F(LogExports, LogFileOpensOnceAndStampsWallClock)
{
    FakeSysEnv dir;
    // SIMD is no level bit; it shows that opening the log adds LOCALTIME and keeps the rest.
    g_privateFlags = PRIVFLAG_LOG_DEBUG | PRIVFLAG_SIMD;
    EXPECT_EQ(Calvexcam_log_File(dir.path("missing/trace.log").c_str()), E_INVALIDARG);
    EXPECT_FALSE(g_logOpen.load());

    const std::string path = dir.path("trace.log");
    dir.writeFile("trace.log", "previous content\n");
    EXPECT_EQ(Calvexcam_log_File(path.c_str()), S_OK);
    EXPECT_EQ(DllgetPrivateFlag(), PRIVFLAG_LOG_DEBUG | PRIVFLAG_SIMD | PRIVFLAG_LOG_LOCALTIME);
    // With a log open, a further call is refused whatever its path, and before the other file
    // would be created.
    EXPECT_EQ(Calvexcam_log_File(path.c_str()), E_UNEXPECTED);
    EXPECT_EQ(Calvexcam_log_File(dir.path("other.log").c_str()), E_UNEXPECTED);
    EXPECT_FALSE(dir.exists("other.log"));

    logInfo("%s: hello", "Test");
    const std::string text = dir.readFile("trace.log");
    // Truncated, then one wall-clock stamped line: "[MMDD hh:mm:ss.mmm][tid]Test: hello".
    ASSERT_EQ(text.rfind("[", 0), 0u) << text;
    EXPECT_EQ(text[5], ' ');
    // The 13 characters are "]", "Test: hello" and the newline, so the thread id may have any
    // width.
    EXPECT_EQ(text.substr(text.size() - 13), "]Test: hello\n");
}

TEST_F(LogExports, LogFileNullPathIsABadArgument)
{
    EXPECT_EQ(Calvexcam_log_File(nullptr), E_INVALIDARG);
    EXPECT_FALSE(g_logOpen.load());
}

TEST_F(LogExports, LogFileMapsOpenErrors)
{
    // The open seam supplies the errno: tests run as root, where file modes never refuse.
    FakeSysEnv env;
    setCurrentSysEnv(&env);
    const std::string path = env.path("trace.log");
    struct Case {
        int err;
        HRESULT result;
    };
    const Case cases[] = {
        {EACCES, E_ACCESSDENIED}, {ENOENT, E_INVALIDARG}, {EEXIST, E_INVALIDARG},
        {EINVAL, E_INVALIDARG},   {EIO, E_FAIL},          {ENOSPC, E_FAIL},
        {EMFILE, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        env.failOpen(path, c.err);
        EXPECT_EQ(Calvexcam_log_File(path.c_str()), c.result);
        EXPECT_FALSE(g_logOpen.load());
        // The local time flag may appear only after a successful open.
        EXPECT_EQ(DllgetPrivateFlag() & PRIVFLAG_LOG_LOCALTIME, 0u);
    }
    // Error 0 lifts the simulated failure. The same path then opens, so the failed attempts left
    // nothing behind that blocks a later one.
    env.failOpen(path, 0);
    EXPECT_EQ(Calvexcam_log_File(path.c_str()), S_OK);
}

} // namespace
} // namespace calvex
