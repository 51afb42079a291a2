/*
 * Loads the library through InitDll or StaticInit against a fake file system, fixed CPU facts and
 * a virtual clock, then checks the log lines, the configuration and the files left behind. Load
 * changes process-wide state such as the private flags and the configuration, so a test that loads
 * again in the same process resets that state first. Log lines come either from a capture sink
 * installed before the load or from a log file found beside the library. The helpers strip the
 * stamp and pick lines by prefix, so each test compares only the lines it is about.
 */
#include "camlib/core/static_init.h"

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/sys_env.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/fake_sys_env.h"
#include "tests/support/virtual_clock.h"

namespace calvex {
namespace {

// A final newline adds no empty entry, and empty text gives an empty list, which callers use to
// detect an unwritten log.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The text of a file log line: what follows "[stamp][tid]".
std::string textOf(const std::string& line)
{
    // Traced for "[12][7]sdk": "][" is found at 3, the search for the closing bracket starts at 5
    // and finds 6, and the text starts at 7. If either bracket is missing, npos is carried through
    // and the whole line is returned.
    const size_t end = line.find("][");
    const size_t close = end == std::string::npos ? end : line.find(']', end + 2);
    return close == std::string::npos ? line : line.substr(close + 1);
}

// Keeps the texts in log order. A text is taken at most once even if several prefixes fit, so
// results can be compared with exact lists.
std::vector<std::string> withPrefix(const std::vector<std::string>& texts,
                                    std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& t : texts) {
        for (const char* p : prefixes) {
            if (t.rfind(p, 0) == 0) {
                out.push_back(t);
                break;
            }
        }
    }
    return out;
}

class Load : public ::testing::Test {
protected:
    void SetUp() override
    {
        // State is reset on both sides of a test, so it neither inherits an earlier load nor
        // leaves its own behind.
        resetLoadStateForTests();
        // Fixed facts keep the expected lines, such as "cpu: 8" and "simd: true", independent of
        // the machine that runs the test.
        cpu_.ssse3 = cpu_.sse41 = cpu_.avx2 = true;
        cpu_.onlineCpus = 8;
    }
    void TearDown() override { resetLoadStateForTests(); }

    // Runs InitDll with a capture sink already open at verbose level, so that every line
    // load writes is seen without a log file beside the library.
    std::vector<std::string> initWithCapture()
    {
        g_privateFlags = PRIVFLAG_LOG_VERBOSE;
        capture_.install();
        InitDll(env_, cpu_, clock_);
        // Returns everything captured so far, so a test that loads more than once clears capture_
        // between the loads.
        return capture_.texts();
    }

    // Reads the log through the fake environment and drops the stamps, which leaves texts in the
    // same form as those of the capture sink.
    std::vector<std::string> logFileTexts(const std::string& name) const
    {
        std::vector<std::string> texts;
        for (const std::string& line : splitLines(env_.readFile(name)))
            texts.push_back(textOf(line));
        return texts;
    }

    FakeSysEnv env_;
    CpuFacts cpu_;
    VirtualClock clock_{1000};
    CaptureLogSink capture_;
};

// ----- log discovery ---------------------------------------------------------------------

TEST_F(Load, LogDiscoveryPicksTheFirstExistingCandidate)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files; // name, initial content
        const char* opened;
        bool appended;
        uint32_t flags; // among the level and letter bits
    };
    // Letters in front of "log" are options: a appends instead of truncating, g adds transfer
    // logging, l local time and x the GenTL dump. They combine, so xlgalog sets all four. A plain
    // log is preferred to one with letters when both exist.
    const Case cases[] = {
        {"glog truncates, verbose and transfer", {{"libx.glog", "old\n"}}, "libx.glog", false,
         PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_TRANSFER},
        {"alog appends", {{"libx.alog", "old\n"}}, "libx.alog", true, PRIVFLAG_LOG_VERBOSE},
        {"log beats lxlog", {{"libx.log", ""}, {"libx.lxlog", ""}}, "libx.log", false,
         PRIVFLAG_LOG_VERBOSE},
        {"xlog dumps GenTL", {{"libx.xlog", ""}}, "libx.xlog", false,
         PRIVFLAG_LOG_VERBOSE | PRIVFLAG_DUMP_GENTL},
        {"four letters", {{"libx.xlgalog", "old\n"}}, "libx.xlgalog", true,
         PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_TRANSFER | PRIVFLAG_LOG_LOCALTIME |
             PRIVFLAG_DUMP_GENTL},
    };
    // Load sets other flags too, such as those for SIMD and IPP, so only the level and letter bits
    // are compared.
    constexpr uint32_t kLogBits = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG | PRIVFLAG_LOG_VERBOSE |
                                  PRIVFLAG_LOG_TRANSFER | PRIVFLAG_LOG_LOCALTIME |
                                  PRIVFLAG_DUMP_GENTL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysEnv env;
        for (const auto& f : c.files)
            env.writeFile(f.first, f.second);
        resetLoadStateForTests();
        // Level bits set before load are replaced by the log's own.
        g_privateFlags = PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG;
        InitDll(env, cpu_, clock_);
        EXPECT_EQ(privateFlags() & kLogBits, c.flags);

        const std::vector<std::string> lines = splitLines(env.readFile(c.opened));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0] == "old", c.appended);
        // In an appended file the old line stays at index 0, so the first line of this load is at
        // index 1.
        const std::string firstLoadLine = c.appended ? lines.at(1) : lines[0];
        EXPECT_EQ(textOf(firstLoadLine), "sdk: libx.so, 57.27501.20250112");
        // The candidates that were not chosen must keep their content, so looking for a log must
        // not truncate them.
        for (const auto& f : c.files) {
            if (std::string(f.first) != c.opened) {
                EXPECT_EQ(env.readFile(f.first), f.second) << f.first;
            }
        }
        // env ends with this pass, so the load state that was built on it is dropped first.
        resetLoadStateForTests();
    }
}

TEST_F(Load, LogCandidatesAreTriedInLetterOrder)
{
    InitDll(env_, cpu_, clock_);
    std::vector<std::string> tried;
    // The environment records each path that load tried to open. Only names ending in "log" count
    // here, which leaves out the configuration and system files.
    for (const std::string& path : env_.opens()) {
        if (path.size() > 3 && path.compare(path.size() - 3, 3, "log") == 0)
            tried.push_back(path.substr(env_.root().size() + 1));
    }
    // Shorter letter groups come first, and within one length the letters run in the order a, g,
    // l, x without repeats.
    const std::vector<std::string> first = {"libx.log",   "libx.alog",  "libx.glog",
                                            "libx.llog",  "libx.xlog",  "libx.aglog",
                                            "libx.allog", "libx.axlog", "libx.galog",
                                            "libx.gllog", "libx.gxlog", "libx.lalog"};
    ASSERT_GE(tried.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(tried.begin(), tried.begin() + first.size()), first);
    // 1 + 4 + 12 + 24 + 24 arrangements, the last being the last of length four.
    EXPECT_EQ(tried.size(), 65u);
    EXPECT_EQ(tried.back(), "libx.xlgalog");
    // Without a log file, load leaves logging off.
    EXPECT_FALSE(logEnabled(kLogErrorMask));
    EXPECT_TRUE(env_.filesInRoot().empty()) << "the search must never create a file";
}

// Log and configuration names are formed from the part of the library path before its dot. Without
// a dot there must be no candidate at all, because a careless one could be the library file
// itself.
TEST_F(Load, PathWithoutDotYieldsNoCandidateAndCreatesNothing)
{
    env_.setLibraryPath(env_.path("libx"));
    env_.writeFile("libx", "");
    InitDll(env_, cpu_, clock_);
    // The prefix covers the library itself as well as any name derived from it.
    for (const std::string& path : env_.opens())
        EXPECT_EQ(path.rfind(env_.root() + "/libx", 0), std::string::npos) << path;
    EXPECT_EQ(env_.filesInRoot(), std::vector<std::string>{"libx"});
    EXPECT_FALSE(logEnabled(kLogErrorMask));
}

// With an unknown library path the configuration file cannot be located, so FrontEnd stays at its
// default of 4 although the file says 8, and the first log line carries the version without a file
// name.
TEST_F(Load, UnresolvableLibraryReadsNoFilesBesideIt)
{
    env_.setLibraryPath(std::nullopt);
    env_.writeFile("libx.ini", "FrontEnd=8\n");
    const std::vector<std::string> texts = initWithCapture();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "sdk: 57.27501.20250112");
    EXPECT_EQ(libConfig().frontEnd, 4u);
}

// ----- configuration ---------------------------------------------------------------------

TEST_F(Load, ConfigurationValuesAreClampedParsedAndLogged)
{
    // One configuration file per case, with the value it must produce and the exact lines it may
    // log. An empty list means that the key was ignored or applied silently.
    struct Case {
        const char* ini;
        std::function<int64_t()> read;
        int64_t expected;
        std::vector<std::string> lines; // "DllCfg", "CfgUsbBlockSize" and "InitDll: err" lines
    };
    // FrontEnd is limited to 2 through 1024. A value of -3 wraps to a large unsigned number and so
    // ends at the upper limit, while text that is not wholly a number, such as 12abc, leaves the
    // default 4 and logs nothing.
    auto frontEnd = [] { return int64_t(libConfig().frontEnd); };
    auto backEnd = [] { return int64_t(libConfig().backEnd); };
    // Level names are accepted in either case. The numbers 0 and 7 name no level and leave the
    // preset verbose level, and 4 is verbose itself. 0X5E9A17 equals 6199831, so the last two
    // LogLevel cases store the same number in hexadecimal and decimal, and both add transfer
    // logging.
    auto levelBits = [] {
        return int64_t(privateFlags() & (PRIVFLAG_LOG_ERROR | PRIVFLAG_LOG_DEBUG |
                                         PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_TRANSFER));
    };
    // SIMD is switched off only by the exact number; neither a plain 1 nor a number one lower has
    // any effect.
    auto simd = [] { return int64_t(privateFlags() & PRIVFLAG_SIMD); };
    // Only lower-case "true" or a nonzero number counts as true, so "True" turns the option off.
    // An empty value counts as missing and keeps the default of 1.
    auto defect = [] { return int64_t(libConfig().enableDefect); };
    // Keys count only at the top level of the file: inside a [DllCfg] section they are ignored, so
    // FrontEnd keeps its 4 and BackEnd its 3. A key that stands before the section header still
    // applies.
    const Case cases[] = {
        {"FrontEnd=5000\n", frontEnd, 1024, {"DllCfg: frontend = 1024"}},
        {"FrontEnd=-3\n", frontEnd, 1024, {"DllCfg: frontend = 1024"}},
        {"FrontEnd=1\n", frontEnd, 2, {"DllCfg: frontend = 2"}},
        {"FrontEnd=abc\n", frontEnd, 4, {}},
        {"FrontEnd=12abc\n", frontEnd, 4, {}},
        {"IspEnable=-7\n", [] { return int64_t(libConfig().ispEnable); }, -1,
         {"DllCfg: IspEnable = -1"}},
        {"EnableDefect=True\n", defect, 0, {"DllCfg: Defect = 0"}},
        {"EnableDefect=2\n", defect, 1, {"DllCfg: Defect = 1"}},
        {"EnableDefect=\n", defect, 1, {}},
        {"LogLevel=Debug\n", levelBits, PRIVFLAG_LOG_DEBUG, {}},
        {"LogLevel=error\n", levelBits, PRIVFLAG_LOG_ERROR, {}},
        {"LogLevel=4\n", levelBits, PRIVFLAG_LOG_VERBOSE, {}},
        {"LogLevel=7\n", levelBits, PRIVFLAG_LOG_VERBOSE, {}},
        {"LogLevel=0\n", levelBits, PRIVFLAG_LOG_VERBOSE, {}},
        {"LogLevel=0X5E9A17\n", levelBits, PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_TRANSFER, {}},
        {"LogLevel=6199831\n", levelBits, PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_TRANSFER, {}},
        {"DisableSIMD=40718263\n", simd, 0, {"DllCfg: DisableSIMD"}},
        {"DisableSIMD=40718262\n", simd, PRIVFLAG_SIMD, {}},
        {"DisableSIMD=1\n", simd, PRIVFLAG_SIMD, {}},
        {"UsbBlockSize=100\n", [] { return int64_t(libConfig().usbBlockSize); }, 100, {}},
        {"UsbBlockSize=5\n", [] { return int64_t(libConfig().usbBlockSize); }, 10,
         {"CfgUsbBlockSize: 10"}},
        {"[DllCfg]\nFrontEnd=8\n", frontEnd, 4, {}},
        {"; comment\nFrontEnd=8\n[DllCfg]\nBackEnd=9\n", backEnd, 3, {"DllCfg: frontend = 8"}},
        // A malformed file applies no key at all, not even those before the fault.
        {"FrontEnd=8\nBackEnd=9\nFrontEnd=10\n", backEnd, 3, {"InitDll: err = duplicate"}},
        {"FrontEnd=8\nno equals sign here\n", frontEnd, 4, {"InitDll: err = "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        resetLoadStateForTests();
        // Without this, lines captured in earlier cases would be compared again.
        capture_.clear();
        env_.writeFile("libx.ini", c.ini);
        const std::vector<std::string> texts = initWithCapture();
        EXPECT_EQ(c.read(), c.expected);
        std::vector<std::string> lines =
            withPrefix(texts, {"DllCfg", "CfgUsbBlockSize", "InitDll: err"});
        // The parser's own message is not ours to fix; keep only whether it names a duplicate.
        for (std::string& line : lines) {
            if (line.rfind("InitDll: err = ", 0) == 0)
                line = line.find("duplicate") != std::string::npos ? "InitDll: err = duplicate"
                                                                    : "InitDll: err = ";
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The error level must not hide two messages: the closing line that names the level, and the
// report of a configuration file that cannot be parsed.
TEST_F(Load, ErrorLevelStillReportsAMalformedFile)
{
    env_.writeFile("libx.ini", "LogLevel=1\n");
    env_.writeFile("libx.log", "");
    InitDll(env_, cpu_, clock_);
    EXPECT_EQ(privateFlags() & 0x8300u, PRIVFLAG_LOG_ERROR);
    EXPECT_EQ(logFileTexts("libx.log").back(), "log: error");

    resetLoadStateForTests();
    // A log file found by load would replace the level bits set below with its own, so it is
    // removed and the capture sink takes its place.
    std::remove(env_.path("libx.log").c_str());
    // The repeated key makes the whole file invalid, so its LogLevel is not applied and the error
    // level set below decides what is logged.
    env_.writeFile("libx.ini", "LogLevel=1\nLogLevel=1\n");
    g_privateFlags = PRIVFLAG_LOG_ERROR;
    capture_.install();
    InitDll(env_, cpu_, clock_);
    EXPECT_EQ(withPrefix(capture_.texts(), {"InitDll: err"}).size(), 1u);
}

// Sets each key to a value that differs from its default or lies outside its range, then checks
// the log order, the stored values and the final flags together.
TEST_F(Load, EveryKeyIsReadInTableOrder)
{
    env_.writeFile("libx.ini",
                   "LogLevel=verbose\nLogDefect=3\nLogLut=4\nDisableSIMD=40718263\n"
                   "DisableIPP=40718263\nIspEnable=1\nCpuLatency=-5\nEnableDefect=false\n"
                   "ZeroPadding=true\nFrontEnd=6\nBackEnd=7\nRealTime=9\nIspGamma=0\n"
                   "IspMatrix=0\nIspWB=0\nPipelineMatrix=0\nPipelineWB=0\nThisMatrix=0\n"
                   "TempTint=0\nFlushTriggerSync=2\nUsbBlockSize=2000\nDumpGenTL=1\n"
                   "GvcpRetry=1\nGvcpTimeout=100\nGvcpResendTrigger=3\nGvspWaitPercent=50\n"
                   "GvcpLost=20000\nGvspLost=123\nGigeDebug=1\nZeroCopy=0\nCpuPerformance=0\n");
    const std::vector<std::string> texts = initWithCapture();
    // Several lines show the limited value and not the stored one: RealTime 9 becomes 2,
    // UsbBlockSize 2000 becomes 1000, GvcpRetry 1 becomes 2, GvcpTimeout 100 becomes 75 and
    // GvcpLost 20000 becomes 10000. CpuLatency -5 is printed as unsigned, 2^32 - 5 = 4294967291,
    // but is kept as -5.
    const std::vector<std::string> expected = {
        "DllCfg: LogDefect = 3",      "DllCfg: LogLut = 4",
        "DllCfg: DisableSIMD",        "DllCfg: DisableIPP",
        "DllCfg: IspEnable = 1",      "DllCfg: CpuPolicy = 4294967291",
        "DllCfg: Defect = 0",         "DllCfg: ZeroPadding = 1",
        "DllCfg: frontend = 6",       "DllCfg: backend = 7",
        "DllCfg: realtime = 2",       "DllCfg: IspGamma = 0",
        "DllCfg: IspMatrix = 0",      "DllCfg: IspWB = 0",
        "DllCfg: PipelineMatrix = 0", "DllCfg: PipelineWB = 0",
        "DllCfg: ThisMatrix = 0",     "DllCfg: TempTint = 0",
        "DllCfg: FlushTriggerSync = 2", "CfgUsbBlockSize: 1000",
        "DllCfg: DumpGenTL = 1",      "DllCfg: GvcpRetry = 2",
        "DllCfg: GvcpTimeout = 75",   "DllCfg: GvcpResendTrigger = 3",
        "DllCfg: GvspWaitPercent = 50", "DllCfg: GvcpLost = 10000",
        "DllCfg: GvspLost = 123",     "DllCfg: GigeDebug = 1",
        "DllCfg: ZeroCopy = 0",       "DllCfg: CpuPerformance = 0",
    };
    EXPECT_EQ(withPrefix(texts, {"DllCfg", "CfgUsbBlockSize"}), expected);

    const LibConfig& cfg = libConfig();
    EXPECT_EQ(cfg.logDefect, 3u);
    EXPECT_EQ(cfg.logLut, 4u);
    EXPECT_EQ(cfg.ispEnable, 1);
    EXPECT_EQ(cfg.cpuLatency, -5);
    EXPECT_FALSE(cfg.enableDefect);
    EXPECT_TRUE(cfg.zeroPadding);
    EXPECT_EQ(cfg.frontEnd, 6u);
    EXPECT_EQ(cfg.backEnd, 7u);
    EXPECT_EQ(cfg.realTime, 2u);
    EXPECT_FALSE(cfg.ispGamma || cfg.ispMatrix || cfg.ispWB || cfg.pipelineMatrix ||
                 cfg.pipelineWB || cfg.thisMatrix || cfg.tempTint || cfg.zeroCopy ||
                 cfg.cpuPerformance);
    EXPECT_EQ(cfg.flushTriggerSync, 2u);
    EXPECT_EQ(cfg.usbBlockSize, 1000u);
    EXPECT_TRUE(cfg.dumpGenTL);
    EXPECT_EQ(cfg.gvcpRetry, 2);
    EXPECT_EQ(cfg.gvcpTimeout, 75);
    EXPECT_EQ(cfg.gvcpResendTrigger, 3);
    EXPECT_EQ(cfg.gvspWaitPercent, 50);
    // The two loss settings are kept in globals of their own and not in LibConfig.
    EXPECT_EQ(g_gvcpLost.load(), 10000);
    EXPECT_EQ(g_gvspLost.load(), 123);
    EXPECT_TRUE(cfg.gigeDebug);
    // The whole flag word is compared, so an unexpected bit fails too. SIMD and IPP are absent
    // because the file disables both, although the CPU facts would allow them.
    const uint32_t expectedFlags = PRIVFLAG_LOG_VERBOSE | PRIVFLAG_LOG_DEFECT | PRIVFLAG_LOG_LUT |
                                   PRIVFLAG_DUMP_GENTL | PRIVFLAG_GIGE_DEBUG;
    EXPECT_EQ(privateFlags(), expectedFlags) << std::hex << privateFlags();
}

TEST_F(Load, FalseSwitchesClearTheirFlags)
{
    // The flags are set before the load, so the test shows that a false value clears a flag and
    // does not merely leave it unset. Both spellings, "false" and 0, are covered.
    g_privateFlags = PRIVFLAG_DUMP_GENTL | PRIVFLAG_GIGE_DEBUG;
    env_.writeFile("libx.ini", "DumpGenTL=false\nGigeDebug=0\n");
    initWithCapture();
    EXPECT_EQ(privateFlags() & (PRIVFLAG_DUMP_GENTL | PRIVFLAG_GIGE_DEBUG), 0u);
}

// The getters tell two failures apart: a number outside the requested range is limited to it,
// while text that does not parse completely, or a number too large for the type, yields no value,
// so the caller can keep its default.
TEST(IniGetters, ReadWholeValuesOnly)
{
    std::istringstream in("n1=12\nn2=4294967295\nn3=4294967296\nn4=-1\nn5=1 2\nn6=0x10\n"
                          "s1=-2147483648\ns2=2147483648\nb1=true\nb2=TRUE\nb3=0\nb4=-1\n"
                          "b5=yes\nempty=\n");
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(in, tree);
    constexpr uint32_t kMax = UINT32_MAX;
    EXPECT_EQ(IniGetNumber(tree, "n1", 0, kMax), 12u);
    // 12 lies below the requested range of 20 to 30 and is raised to 20.
    EXPECT_EQ(IniGetNumber(tree, "n1", 20, 30), 20u);
    EXPECT_EQ(IniGetNumber(tree, "n2", 0, kMax), kMax);
    EXPECT_EQ(IniGetNumber(tree, "n3", 0, kMax), std::nullopt); // out of range: not a number
    EXPECT_EQ(IniGetNumber(tree, "n4", 0, kMax), kMax);         // wraps around
    EXPECT_EQ(IniGetNumber(tree, "n5", 0, kMax), std::nullopt);
    EXPECT_EQ(IniGetNumber(tree, "n6", 0, kMax), std::nullopt); // decimal only
    EXPECT_EQ(IniGetNumber(tree, "missing", 0, kMax), std::nullopt);
    EXPECT_EQ(IniGetNumber(tree, "empty", 0, kMax), std::nullopt);
    EXPECT_EQ(IniGetSigned(tree, "s1", INT32_MIN, INT32_MAX), INT32_MIN);
    // 2147483648 is one above INT32_MAX, so it does not parse as signed and is not limited to the
    // maximum.
    EXPECT_EQ(IniGetSigned(tree, "s2", INT32_MIN, INT32_MAX), std::nullopt);
    // The signed getter sees a real -1 and limits it to 0, where the unsigned getter above wraps
    // it to the largest value.
    EXPECT_EQ(IniGetSigned(tree, "n4", 0, 5), 0);
    EXPECT_EQ(IniGetBool(tree, "b1"), true);
    EXPECT_EQ(IniGetBool(tree, "b2"), false);
    EXPECT_EQ(IniGetBool(tree, "b3"), false);
    EXPECT_EQ(IniGetBool(tree, "b4"), true);
    // Unknown text reads as false and not as missing; only an empty value or an absent key gives
    // nothing.
    EXPECT_EQ(IniGetBool(tree, "b5"), false);
    EXPECT_EQ(IniGetBool(tree, "empty"), std::nullopt);
}

// ----- system information ----------------------------------------------------------------

TEST_F(Load, SystemInformationLinesMatchGoldenList)
{
    // The file holds both a model name and a vendor; the model name is the one that is logged. It
    // lists a single processor, yet the log says 8, because the count comes from the CPU facts.
    env_.writeFile("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                   "model name\t: Test CPU @ 3.00GHz\nflags\t\t: sse\n");
    env_.writeFile("proc/meminfo", "MemTotal:       16318480 kB\nMemFree:  1 kB\n");
    const std::vector<std::string> texts = initWithCapture();
    const std::vector<std::string> golden = {
        "sdk: libx.so, 57.27501.20250112",
        "exe: vortelis",
        "cpu: Test CPU @ 3.00GHz",
        "cpu: 8",
        "mem: 16318480 kB",
        "os: Linux 6.1.0-18-amd64",
        "arch: x64, 6.1.0",
        "simd: true",
        "ipp: true",
        "zerocopy: support",
        "log: verbose",
    };
    ASSERT_GE(texts.size(), golden.size());
    // Only the first lines are compared, since load may log more after them.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + golden.size()), golden);
    EXPECT_TRUE(loadFacts().zeroCopySupported);
    EXPECT_EQ(loadFacts().onlineCpus, 8);
    EXPECT_TRUE(loadFacts().avx2);
    EXPECT_EQ(privateFlags() & (PRIVFLAG_SIMD | PRIVFLAG_IPP), PRIVFLAG_SIMD | PRIVFLAG_IPP);
}

// Zero copy needs kernel 4.6 or later. The major number is compared first, so 3.18 is refused
// although 18 is greater than 6.
TEST_F(Load, KernelReleaseDecidesZeroCopy)
{
    struct Case {
        std::optional<std::pair<std::string, std::string>> uname;
        const char* arch;
        bool zeroCopy;
        bool osLine;
    };
    // A release needs three numbers to be parsed: "5.4" counts as 0.0.0 and so loses zero copy. If
    // the system gives no name at all, only the "os:" line is left out; the other two are still
    // written.
    const Case cases[] = {
        {std::make_pair("Linux", "4.5.7"), "arch: x64, 4.5.7", false, true},
        {std::make_pair("Linux", "4.6.0"), "arch: x64, 4.6.0", true, true},
        {std::make_pair("Linux", "5.0.0"), "arch: x64, 5.0.0", true, true},
        {std::make_pair("Linux", "3.18.140"), "arch: x64, 3.18.140", false, true},
        {std::make_pair("Linux", "5.4"), "arch: x64, 0.0.0", false, true},
        {std::make_pair("Linux", "bogus"), "arch: x64, 0.0.0", false, true},
        {std::nullopt, "arch: x64, 0.0.0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arch);
        resetLoadStateForTests();
        capture_.clear();
        env_.setUname(c.uname);
        const std::vector<std::string> texts = initWithCapture();
        EXPECT_EQ(withPrefix(texts, {"arch:"}), std::vector<std::string>{c.arch});
        EXPECT_EQ(withPrefix(texts, {"zerocopy:"}),
                  std::vector<std::string>{c.zeroCopy ? "zerocopy: support"
                                                      : "zerocopy: not support"});
        EXPECT_EQ(withPrefix(texts, {"os:"}).size(), c.osLine ? 1u : 0u);
        EXPECT_EQ(loadFacts().zeroCopySupported, c.zeroCopy);
    }
}

// A fact that cannot be read drops its line instead of logging an empty one. For the CPU name the
// vendor stands in for a missing model name, and with neither only the processor count remains.
TEST_F(Load, MissingFactsOmitTheirLines)
{
    env_.writeFile("proc/cpuinfo", "vendor_id\t: AuthenticAMD\n");
    env_.setSelfExe(std::nullopt);
    std::vector<std::string> texts = initWithCapture();
    EXPECT_EQ(withPrefix(texts, {"exe:"}).size(), 0u);
    EXPECT_EQ(withPrefix(texts, {"cpu:"}), (std::vector<std::string>{"cpu: AuthenticAMD", "cpu: 8"}));

    resetLoadStateForTests();
    capture_.clear();
    env_.writeFile("proc/cpuinfo", "processor\t: 0\n");
    texts = initWithCapture();
    EXPECT_EQ(withPrefix(texts, {"cpu:"}), std::vector<std::string>{"cpu: 8"});
}

TEST_F(Load, FinalLevelLineNamesTheEffectiveLevel)
{
    struct Case {
        const char* ini;
        const char* line;
    };
    const Case cases[] = {
        {"", "log: verbose"},
        {"LogLevel=2\n", "log: debug"},
        {"LogLevel=1\n", "log: error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        resetLoadStateForTests();
        env_.writeFile("libx.ini", c.ini);
        // Emptied for each case, so the single "log:" line expected below belongs to this load.
        env_.writeFile("libx.log", "");
        InitDll(env_, cpu_, clock_);
        EXPECT_EQ(withPrefix(logFileTexts("libx.log"), {"log:"}),
                  std::vector<std::string>{c.line});
    }
    // An open log with no level bit.
    resetLoadStateForTests();
    // After the reset no level bit is set, and without a log file load adds none. The sink is
    // still open, so the closing line is written and says "none".
    capture_.install();
    std::remove(env_.path("libx.log").c_str());
    env_.writeFile("libx.ini", "");
    InitDll(env_, cpu_, clock_);
    EXPECT_EQ(withPrefix(capture_.texts(), {"log:"}), std::vector<std::string>{"log: none"});
}

// ----- file helpers ----------------------------------------------------------------------

TEST_F(Load, ReadKeyValueAndFirstLine)
{
    // The two readers take only a path and go through the current environment, so the fake one has
    // to be set first.
    setCurrentSysEnv(&env_);
    env_.writeFile("proc/x", "alpha: one\nbeta:\t  two words  \r\ngamma : a:b\nbeta: later\n" +
                                 std::string(300, 'z') + "\n");
    struct Case {
        const char* key;
        const char* value;
    };
    // Blanks before a value are dropped but those after it stay, and the carriage return goes. The
    // first "beta" wins over the later one, a blank before the colon does not hide the key, and a
    // value ends at a second colon, so "a:b" gives "a". The long line of z has no colon and
    // matches nothing.
    const Case cases[] = {
        {"alpha", "one"}, {"beta", "two words  "}, {"gamma", "a"}, {"delta", ""}, {"zzz", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadKeyValue("/proc/x", c.key), c.value) << c.key;
    EXPECT_EQ(ReadKeyValue("/proc/missing", "alpha"), "");

    env_.writeFile("sys/gov", "powersave\r\nsecond\n");
    EXPECT_EQ(ReadFirstLine("/sys/gov"), "powersave");
    env_.writeFile("sys/long", std::string(300, 'q'));
    // A first line longer than 255 characters is cut at that length.
    EXPECT_EQ(ReadFirstLine("/sys/long"), std::string(255, 'q'));
    EXPECT_EQ(ReadFirstLine("/sys/none"), "");
    // A file that exists but cannot be opened reads as empty, just like a missing one.
    env_.failOpen("/sys/gov", EACCES);
    EXPECT_EQ(ReadFirstLine("/sys/gov"), "");
}

// ----- governor --------------------------------------------------------------------------

// Runs InitDll in a child process that the kernel kills if it tries to start any process
// (clone, fork, vfork, exec). Returns the child's wait status.
int initDllWithoutSpawning(const SysEnv& env, const CpuFacts& cpu, Clock& clock)
{
    // The child works on its own copy of memory, so flags and configuration changed by its load do
    // not reach the parent, which sees only the files and the exit status. The fork has to come
    // before the filter, which would forbid it.
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20); // a hung child fails the test instead of hanging it
        // Loads the system call number and compares it with each forbidden one. Jump distances
        // count from the next instruction, and each match must land on the final kill entry: the
        // clone test at index 1 jumps 6 from index 2 to index 8. Adding or removing an entry
        // therefore means renumbering the jumps before it.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 6, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 4, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // An unprivileged process may install a filter only after giving up new privileges. Exit
        // code 90 separates a failed setup from a failed load.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0)
            _exit(90);
        InitDll(env, cpu, clock);
        // Leaves without running exit handlers or flushing buffers copied from the parent, so what
        // load logged must already have reached the file.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Load logs the current CPU governor and, if the configuration asks for it, sets "performance" on
// each CPU by writing the files directly, without starting a process.
TEST_F(Load, GovernorIsLoggedAndSetWithoutAShell)
{
    for (const char* cpu : {"cpu0", "cpu1", "cpu7"})
        env_.writeFile(std::string("sys/devices/system/cpu/") + cpu + "/cpufreq/scaling_governor",
                       "powersave\n");
    env_.writeFile("sys/devices/system/cpu/online", "0-7\n");
    env_.writeFile("sys/devices/system/cpu/cpufreq/boost", "1\n");
    // A log file is needed here because the load runs in a child process, whose capture sink the
    // parent could not read.
    env_.writeFile("libx.log", "");

    struct Case {
        const char* ini;
        std::vector<std::string> lines;
        const char* governor;
    };
    // The order matters: the first case only reads and expects "powersave" to remain, while the
    // second overwrites the files, which are not set back.
    const Case cases[] = {
        {"", {"InitDll: governor = powersave"}, "powersave\n"},
        {"CpuPerformance=1\n",
         {"InitDll: governor = powersave", "InitDll: governor = performance"},
         "performance\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        env_.writeFile("libx.ini", c.ini);
        const int status = initDllWithoutSpawning(env_, cpu_, clock_);
        ASSERT_TRUE(WIFEXITED(status)) << "load tried to start a process (signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(withPrefix(logFileTexts("libx.log"), {"InitDll: governor"}), c.lines);
        for (const char* cpu : {"cpu0", "cpu1", "cpu7"})
            EXPECT_EQ(env_.readFile(std::string("sys/devices/system/cpu/") + cpu +
                                    "/cpufreq/scaling_governor"),
                      c.governor)
                << cpu;
    }
    // This file sits beside the CPU directories and must not be mistaken for one of them.
    EXPECT_EQ(env_.readFile("sys/devices/system/cpu/online"), "0-7\n");
}

// With no governor file the name is logged as empty, and the request for performance neither logs
// a second line nor creates the file.
TEST_F(Load, NoGovernorMeansNoChange)
{
    env_.writeFile("libx.ini", "CpuPerformance=1\n");
    const std::vector<std::string> texts = initWithCapture();
    EXPECT_EQ(withPrefix(texts, {"InitDll: governor"}),
              std::vector<std::string>{"InitDll: governor = "});
    EXPECT_FALSE(env_.exists("sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"));
}

// ----- whole load ------------------------------------------------------------------------

TEST_F(Load, StaticInitRunsInitDllAndFillsTheFacts)
{
    env_.writeFile("libx.log", "");
    env_.writeFile("libx.ini", "BackEnd=9\n");
    StaticInit(env_, cpu_, clock_);
    EXPECT_EQ(libConfig().backEnd, 9u);
    EXPECT_GT(loadFacts().pageSize, 0u);
    // The addresses are compared because the current environment is the caller's own object and
    // not a copy, so it must live as long as it is in use.
    EXPECT_EQ(&currentSysEnv(), &env_);
    const std::vector<std::string> texts = logFileTexts("libx.log");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "sdk: libx.so, 57.27501.20250112");
}

} // namespace
} // namespace calvex
