// Damaged configuration files beside the library, read at load: whatever the file holds, load
// ends, and every value it takes lies in its key's range. CALVEX_FUZZ_ITERATIONS sets the
// number of random rounds.

#include <atomic>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "camlib/core/cpu_facts.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/static_init.h"
#include "tests/support/fake_sys_env.h"
#include "tests/support/seeded_mutation.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{
namespace
{

// Gives each key one plain value. It is loaded unchanged as the first structural case and is also
// a seed for the mutation test, so the damaged texts there start from well-formed lines.
const char kEveryLoadConfigKey[] =
    "LogLevel=verbose\nLogDefect=3\nLogLut=4\nDisableSIMD=40718263\nDisableIPP=1\n"
    "IspEnable=1\nCpuLatency=-5\nEnableDefect=false\nZeroPadding=true\nFrontEnd=6\n"
    "BackEnd=7\nRealTime=2\nIspGamma=0\nIspMatrix=1\nIspWB=0\nPipelineMatrix=0\n"
    "PipelineWB=1\nThisMatrix=0\nTempTint=0\nFlushTriggerSync=2\nUsbBlockSize=200\n"
    "DumpGenTL=1\nGvcpRetry=3\nGvcpTimeout=10\nGvcpResendTrigger=3\nGvspWaitPercent=50\n"
    "GvcpLost=20\nGvspLost=123\nGigeDebug=0\nZeroCopy=0\nCpuPerformance=1\n";

// Runs load again and again inside one process. The configuration that load fills is global, so
// the fixture resets it before and after each test, and loadAndCheck resets it once more for each
// text.
class LoadConfigInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetLoadStateForTests();
        // Fixed processor facts keep the result independent of the machine that runs the test.
        cpu_.ssse3 = cpu_.sse41 = cpu_.avx2 = true;
        cpu_.onlineCpus = 4;
    }
    void TearDown() override { resetLoadStateForTests(); }

    // Loads with text as the configuration file and checks what load kept.
    void loadAndCheck(const std::string &text)
    {
        // One test loads many texts, so without this reset a text would be judged on top of what
        // the previous one left behind. The file must also be written before InitDll, which reads
        // it.
        resetLoadStateForTests();
        env_.writeFile("libx.ini", text);
        InitDll(env_, cpu_, clock_);
        const LibConfig &c = libConfig();
        // These checks ask only that each value lies in its range, not which value load picked, so
        // they hold for good and damaged text alike.
        EXPECT_GE(c.ispEnable, -1);
        EXPECT_LE(c.ispEnable, 1);
        EXPECT_GE(c.frontEnd, 2u);
        EXPECT_LE(c.frontEnd, 1024u);
        EXPECT_GE(c.backEnd, 2u);
        EXPECT_LE(c.backEnd, 1024u);
        EXPECT_LE(c.realTime, 2u);
        EXPECT_GE(c.usbBlockSize, 10u);
        EXPECT_LE(c.usbBlockSize, 1000u);
        // Zero stands apart from the range here: 0 and 2 to 8 pass, but 1 does not. The timeout
        // below has the same shape, with 0 or 3 to 75.
        EXPECT_TRUE(c.gvcpRetry == 0 || (c.gvcpRetry >= 2 && c.gvcpRetry <= 8)) << c.gvcpRetry;
        EXPECT_TRUE(c.gvcpTimeout == 0 || (c.gvcpTimeout >= 3 && c.gvcpTimeout <= 75))
            << c.gvcpTimeout;
        EXPECT_LE(c.gvcpResendTrigger, 10);
        EXPECT_LE(c.gvspWaitPercent, 100);
        EXPECT_LE(g_gvcpLost.load(), 10000);
        EXPECT_LE(g_gvspLost.load(), 10000);
    }

    FakeSysEnv env_;
    CpuFacts cpu_;
    VirtualClock clock_{1000};
};

TEST_F(LoadConfigInput, StructuralDamages)
{
    const std::string every = kEveryLoadConfigKey;
    // The text is a std::string because some cases hold NUL bytes; a plain C string would end at
    // the first one and lose the lines after it.
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"every key", every},
        {"empty", ""},
        {"a NUL inside", "FrontEnd=8\n" + std::string(1, '\0') + "BackEnd=9\n"},
        {"NUL bytes only", std::string(64, '\0')},
        {"no line end at the end", "FrontEnd=8"},
        {"CR LF lines", "FrontEnd=8\r\nBackEnd=9\r\n"},
        {"byte order mark", "\xEF\xBB\xBF"
                            "FrontEnd=8\n"},
        {"unclosed section", "[DllCfg\nFrontEnd=8\n"},
        {"empty key", "=8\n"},
        {"key without a value", "FrontEnd\n"},
        {"many equals signs", "FrontEnd===8\n"},
        {"numbers at the 32-bit edge",
         "FrontEnd=4294967295\nBackEnd=4294967296\nIspEnable=2147483648\n"
         "CpuLatency=-2147483649\nGvcpLost=65536\nGvspLost=-1\nRealTime=-0\n"},
        {"numbers past 64 bits",
         "FrontEnd=99999999999999999999\nUsbBlockSize=-99999999999999999999\n"
         "GvcpRetry=18446744073709551616\n"},
        {"numbers in other forms", "FrontEnd=0x10\nBackEnd=1e3\nRealTime=+1\nGvcpTimeout= 7 \n"},
        {"a line of 100000 characters", "FrontEnd=" + std::string(100000, '7') + "\n"},
        {"a long key", std::string(70000, 'K') + "=1\n"},
        {"ten thousand lines",
         [] {
             // Builds Key0=0 up to Key9999=9999, so no key repeats.
             std::string s;
             for (int i = 0; i < 10000; ++i)
                 s += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
             return s;
         }()},
        {"a key twice", "FrontEnd=8\nFrontEnd=9\n"},
        {"the same section twice", "[a]\nx=1\n[a]\ny=2\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        loadAndCheck(c.text);
    }
}

TEST_F(LoadConfigInput, SeededMutations)
{
    const long rounds = FuzzIterations(400);
    // The fixed seed makes the sequence of texts repeatable, so a failing round number in the
    // trace leads to the same text on the next run.
    std::mt19937 rng(4242);
    const std::string seeds[] = {kEveryLoadConfigKey,
                                 "; comment\n# other\nFrontEnd=5000\n[Section]\nBackEnd=3\n",
                                 "LogLevel=0X5E9A17\nGvcpLost=10000\nUsbBlockSize=5\n"};
    for (long i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        std::string text = seeds[rng() % 3];
        // Applies one to three mutations on top of each other, each given a randomly picked seed
        // text as its second input. A draw of 2 modulo 3, for example, gives three passes.
        for (uint32_t k = 1 + rng() % 3; k > 0; --k)
            text = MutateText(text, rng, seeds[rng() % 3]);
        loadAndCheck(text);
        // Stops at the first failing round, so the output shows that round and not a flood of
        // later ones.
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace calvex::test
