// The configuration string of a camera id, the typed readers and writers of the settings tree,
// and the tree's storages (INI, JSON, EEPROM block).

#include "camlib/core/cam_cfg.h"

#include <bzlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace
{

// Debug tracing into a capture sink, a private scratch directory, and the load-time
// configuration restored afterwards.
class CamCfgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before anything is changed, since TearDown puts these values back for the tests
        // that follow in the same process.
        savedConfig_ = calvex::libConfig();
        savedFlags_ = calvex::privateFlags();
        calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
        sink_.install();
        // The process id and the test name keep parallel runs apart; a directory left by an
        // earlier process with the same id is removed before use.
        dir_ = fs::temp_directory_path() /
               ("cam_cfg_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    void TearDown() override
    {
        calvex::g_privateFlags.store(savedFlags_);
        calvex::mutableLibConfig() = savedConfig_;
        fs::remove_all(dir_);
    }

    std::string path(const char *name) const { return (dir_ / name).string(); }

    // Matches a substring of any line captured since the last clear, so a test that repeats a step
    // clears the sink first.
    bool logged(const std::string &text) const
    {
        for (const auto &t : sink_.texts())
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

    calvex::CaptureLogSink sink_;
    fs::path dir_;
    calvex::LibConfig savedConfig_;
    uint32_t savedFlags_ = 0;
};

std::string readFile(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// A byte-array EEPROM behind the read/write callables.
struct ByteEeprom {
    // Filled with 0xFF so that a test can tell bytes that were not written.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8192, 0xFF);
    // A negative limit means none. The limit caps each read call rather than their sum: with 12, a
    // 12-byte header arrives whole and a longer body is cut.
    int32_t readLimit = -1;
    int32_t writeLimit = -1; // a device that takes at most this many bytes of a write

    // The callables refer to this object, so limits and bytes changed after the call still take
    // effect through an EepromIo already handed out.
    calvex::EepromIo io()
    {
        calvex::EepromIo e;
        e.read = [this](uint32_t addr, uint8_t *buf, uint32_t len) -> int32_t {
            if (addr >= bytes.size())
                return E_INVALIDARG;
            uint32_t n = std::min<uint32_t>(len, static_cast<uint32_t>(bytes.size() - addr));
            if (readLimit >= 0)
                n = std::min<uint32_t>(n, static_cast<uint32_t>(readLimit));
            std::memcpy(buf, bytes.data() + addr, n);
            return static_cast<int32_t>(n);
        };
        e.write = [this](uint32_t addr, const uint8_t *buf, uint32_t len) -> int32_t {
            // A write that would pass the end is refused whole and changes nothing, unlike one cut
            // by writeLimit, which stores its first part and reports the shorter count.
            if (addr + len > bytes.size())
                return E_INVALIDARG;
            if (writeLimit >= 0)
                len = std::min<uint32_t>(len, static_cast<uint32_t>(writeLimit));
            std::memcpy(bytes.data() + addr, buf, len);
            return static_cast<int32_t>(len);
        };
        return e;
    }
};

// ---- configuration string ------------------------------------------------------------------

struct StringCase {
    const char *text;
    char kind;
    const char *value;
    int ae;
    int temptint;
    int god;
    int disableaf;
    uint32_t usbblocksize;
    // Whether Implcfg leaves a settings tree: "eeprom" does even without an address, while "ini"
    // and "json" without a path do not.
    bool hasTree;
};

TEST_F(CamCfgTest, ConfigurationStringGivesFields)
{
    // Makes 1 the default for temptint, so the rows with wb=rgb show a change to 0.
    calvex::mutableLibConfig().tempTint = true;
    // A block size of 5 or 2000 falls back to 100, 150.7 is cut to 150, and an unreadable second
    // value leaves the earlier 10. Items with two '=' signs are ignored, names are case-sensitive,
    // and a bare "god" does nothing. For god and disableaf the '=' alone switches them on,
    // whatever follows, so god=0 gives 1. For ae the last item wins, and 17 counts as on. An
    // unknown wb value keeps the one before it.
    const StringCase cases[] = {
        {"eeprom", 'e', "", 1, 1, 0, 0, 100, true},
        {"eeprom=4096", 'e', "4096", 1, 1, 0, 0, 100, true},
        {"ini", 'i', "", 1, 1, 0, 0, 100, false},
        {"json", 'j', "", 1, 1, 0, 0, 100, false},
        {"usbblocksize=5", 0, "", 1, 1, 0, 0, 100, false},
        {"usbblocksize=2000", 0, "", 1, 1, 0, 0, 100, false},
        {"usbblocksize=150.7", 0, "", 1, 1, 0, 0, 150, false},
        {"usbblocksize=10;usbblocksize=x", 0, "", 1, 1, 0, 0, 10, false},
        {"a=b=c", 0, "", 1, 1, 0, 0, 100, false},
        {"ae=0=1", 0, "", 1, 1, 0, 0, 100, false},
        {"god", 0, "", 1, 1, 0, 0, 100, false},
        {"GOD=1", 0, "", 1, 1, 0, 0, 100, false},
        {"Ae=0", 0, "", 1, 1, 0, 0, 100, false},
        {"god=0;disableaf=", 0, "", 1, 1, 1, 1, 100, false},
        {"ae=false;ae=true", 0, "", 1, 1, 0, 0, 100, false},
        {"ae=true;ae=0", 0, "", 0, 1, 0, 0, 100, false},
        {"ae=17", 0, "", 1, 1, 0, 0, 100, false},
        {"wb=rgb", 0, "", 1, 0, 0, 0, 100, false},
        {"wb=rgb;wb=other", 0, "", 1, 0, 0, 0, 100, false},
        {"wb=rgb;ae=false;wb=temptint", 0, "", 0, 1, 0, 0, 100, false},
        {";;ini;;", 'i', "", 1, 1, 0, 0, 100, false},
        {"", 0, "", 1, 1, 0, 0, 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CamCfg cfg;
        Implcfg(&cfg, "Model", c.text);
        EXPECT_EQ(cfg.kind, c.kind);
        EXPECT_EQ(cfg.value, c.value);
        EXPECT_EQ(cfg.ae, c.ae);
        EXPECT_EQ(cfg.temptint, c.temptint);
        EXPECT_EQ(cfg.god, c.god);
        EXPECT_EQ(cfg.disableaf, c.disableaf);
        EXPECT_EQ(cfg.usbblocksize, c.usbblocksize);
        EXPECT_EQ(cfg.tree != nullptr, c.hasTree);
        if (cfg.tree) {
            // Implcfg does not read the EEPROM; LoadCfgFromEeprom fills this tree in a separate
            // call.
            EXPECT_TRUE(cfg.tree->empty());
        }
        EXPECT_STREQ(cfg.modelName, "Model");
    }
}

TEST_F(CamCfgTest, SwitchesAndDefaultsFollowLoadTimeConfiguration)
{
    auto &lc = calvex::mutableLibConfig();
    lc.tempTint = false;
    lc.ispEnable = -1;
    lc.cpuLatency = 77;
    lc.zeroCopy = false;
    CamCfg cfg;
    // A null model name and null text are accepted and leave each field at its default, four of
    // which come from the values set above.
    Implcfg(&cfg, nullptr, nullptr);
    EXPECT_EQ(cfg.temptint, 0);
    EXPECT_EQ(cfg.ispEnable, -1);
    EXPECT_EQ(cfg.cpulatency, 77);
    EXPECT_FALSE(cfg.zerocopy);
    EXPECT_EQ(cfg.usbblocksize, 100u);
    EXPECT_EQ(cfg.ae, 1);
    EXPECT_EQ(cfg.kind, 0);
    EXPECT_EQ(cfg.tree, nullptr);

    Implcfg(&cfg, nullptr, "zerocopy=7;cpulatency=-5");
    // Any non-zero number switches it on, here 7 over a load-time false.
    EXPECT_TRUE(cfg.zerocopy);
    EXPECT_EQ(cfg.cpulatency, -5);

    // A second fill starts again from the defaults.
    Implcfg(&cfg, nullptr, "god=1");
    // Back to 77 from the -5 of the previous string, so nothing carries over between two fills of
    // one object.
    EXPECT_EQ(cfg.cpulatency, 77);
    EXPECT_EQ(cfg.god, 1);
}

TEST_F(CamCfgTest, JsonStorageLoadsFileAndFirstDumpCreatesIt)
{
    const std::string file = path("c.json");
    const std::string text = "json=" + file + ";ae=0;wb=rgb";
    CamCfg cfg;
    Implcfg(&cfg, "Model", text.c_str());
    EXPECT_EQ(cfg.kind, 'j');
    EXPECT_EQ(cfg.value, file);
    EXPECT_EQ(cfg.ae, 0);
    EXPECT_EQ(cfg.temptint, 0);
    // The file does not exist yet, but the path alone earns an empty tree; without one the later
    // dump would be refused.
    ASSERT_NE(cfg.tree, nullptr);
    EXPECT_TRUE(cfg.tree->empty());
    EXPECT_TRUE(logged("parse: j, " + file));
    EXPECT_TRUE(logged("Implcfg: j, " + file));
    bool wbLine = false;
    // Looks for a "parse: " line that ends in "temptint = false". That ending has 16 characters,
    // and the size check keeps the subtraction from wrapping on shorter lines.
    for (const auto &t : sink_.texts())
        wbLine = wbLine || (t.rfind("parse: ", 0) == 0 && t.size() >= 16 &&
                            t.compare(t.size() - 16, 16, "temptint = false") == 0);
    EXPECT_TRUE(wbLine);

    cfg.PutInt("Gamma", 120);
    ASSERT_EQ(DumpCfg(&cfg, {}), S_OK);
    ASSERT_TRUE(fs::exists(file));

    CamCfg again;
    Implcfg(&again, "Model", text.c_str());
    // The default of 0 differs from the stored 120, so the number can only have come from the
    // file.
    EXPECT_EQ(again.GetInt("Gamma", 0), 120);
}

TEST_F(CamCfgTest, BypassFlagLeavesEveryStorageWithoutTree)
{
    const std::string file = path("c.ini");
    writeFile(file, "Gamma=99\n");
    calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG | PRIVFLAG_BYPASS);
    for (std::string text : {std::string("eeprom"), "ini=" + file, "json=" + file}) {
        SCOPED_TRACE(text);
        CamCfg cfg;
        Implcfg(&cfg, nullptr, text.c_str());
        // The string is still parsed under the bypass flag, so the storage kind is known although
        // nothing is loaded from it.
        EXPECT_NE(cfg.kind, 0);
        EXPECT_EQ(cfg.tree, nullptr);
    }
}

// ---- readers and writers -------------------------------------------------------------------

class CamCfgValues : public CamCfgTest
{
protected:
    void SetUp() override
    {
        CamCfgTest::SetUp();
        // The tree is set directly, without Implcfg, so kind and value stay unset and the dump
        // tests fill them in themselves.
        cfg_.tree = std::make_unique<pt::ptree>();
    }
    // Puts raw text into the tree past the typed writers, which could not produce values such as
    // "12abc". The tree splits a key at dots.
    void store(const char *key, const char *text) { cfg_.tree->put(key, text); }
    CamCfg cfg_;
};

TEST_F(CamCfgValues, ReadersClampPresentValuesAndReturnDefaultsUnclamped)
{
    store("b300", "300");
    store("bx", "x");
    store("b7", "7");
    store("b0", "0");
    store("b12sp", "12 ");
    store("b12abc", "12abc");
    store("bneg", "-1");
    store("big", "70000");
    store("m5", "-5");
    store("empty", "");

    struct ByteCase {
        const char *key;
        uint8_t def, lo, hi, want;
    };
    // Text that is no number, or does not fit the byte, gives the default: 300 and -1 both give 9.
    // A value that fits is clamped, so 7 becomes 5 under a limit of 5, and 0 becomes 1. The
    // default itself is not clamped: a missing key gives 200 although the upper limit is 100. A
    // trailing space is accepted, trailing letters are not.
    const ByteCase bytes[] = {
        {"b300", 9, 0, 255, 9},   {"bx", 9, 0, 255, 9},       {"b7", 9, 0, 5, 5},
        {"b0", 9, 1, 100, 1},     {"none", 200, 0, 100, 200}, {"b12sp", 9, 0, 255, 12},
        {"b12abc", 9, 0, 255, 9}, {"bneg", 9, 0, 255, 9},     {"empty", 9, 0, 255, 9},
    };
    for (const auto &c : bytes) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(cfg_.GetByte(c.key, c.def, c.lo, c.hi), c.want);
    }

    // An unsigned read takes "-1" as its wrapped value, where the byte read above refuses it.
    EXPECT_EQ(cfg_.GetUint("bneg", 3, 0, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(cfg_.GetUint("b12abc", 3, 0, 100), 3u);
    // With limits of 0 and 65535, both 70000 and -1 give the default 42 rather than the nearest
    // limit, while 300 under a limit of 255 is clamped to 255. CfgGetIntB does clamp a negative
    // value: -5 becomes 0.
    EXPECT_EQ(CfgGetInt(&cfg_, "big", 42, 0, 65535), 42);
    EXPECT_EQ(CfgGetInt(&cfg_, "bneg", 42, 0, 65535), 42);
    EXPECT_EQ(CfgGetInt(&cfg_, "b300", 42, 0, 255), 255);
    EXPECT_EQ(CfgGetIntB(&cfg_, "m5", 3, 0, 10), 0);
    EXPECT_EQ(CfgGetIntB(&cfg_, "none", -20, 0, 10), -20);
    EXPECT_EQ(cfg_.GetInt("m5", 0), -5);
    EXPECT_EQ(cfg_.GetInt("big", 0), 70000);

    // CfgRead has neither default nor limits, so a value that does not fit the requested type
    // comes back as nullopt.
    EXPECT_EQ(CfgRead<uint8_t>(&cfg_, "b300"), std::nullopt);
    EXPECT_EQ(CfgRead<uint16_t>(&cfg_, "big"), std::nullopt);
    EXPECT_EQ(CfgRead<int32_t>(&cfg_, "m5"), -5);
    // Wraps like GetUint: 2^32 - 5 is 0xFFFFFFFB.
    EXPECT_EQ(CfgRead<uint32_t>(&cfg_, "m5"), 0xFFFFFFFBu);
    EXPECT_EQ(CfgRead<int32_t>(&cfg_, "a.b"), std::nullopt);
}

TEST_F(CamCfgValues, WritersStoreDecimalAndSpecialForms)
{
    cfg_.PutByte("byte", 7);
    cfg_.PutInt("int", -12);
    cfg_.PutU16("u16", 65535);
    // Written as a difference because 2147483648 does not fit an int, so the minimum cannot be a
    // plain negated literal.
    CfgPutInt(&cfg_, "cfgint", -2147483647 - 1);
    CfgPutUint(&cfg_, "cfguint", 0xFFFFFFFFu);
    const uint8_t hex[] = {0xAB, 0x01};
    // Stored as 'x' and two lowercase digits per byte, so AB 01 becomes "xab01" and the leading
    // zero of the second byte is kept.
    cfg_.PutHex("hex", hex, 2);
    // The key is made from the last two arguments in reverse order: 3 and 2 give "Precise23", and
    // 250 is the value.
    cfg_.PutPrecise(250, 3, 2);

    const std::pair<const char *, const char *> want[] = {
        {"byte", "7"},
        {"int", "-12"},
        {"u16", "65535"},
        {"cfgint", "-2147483648"},
        {"cfguint", "4294967295"},
        {"hex", "xab01"},
        {"Precise23", "250"},
    };
    for (const auto &[key, text] : want)
        EXPECT_EQ(cfg_.tree->get<std::string>(key), text) << key;

    // Without a tree every writer does nothing (and does not crash); null cfg as well.
    CamCfg bare;
    bare.PutByte("k", 1);
    bare.PutInt("k", 1);
    bare.PutU16("k", 1);
    bare.PutHex("k", hex, 2);
    bare.PutPrecise(1, 0, 0);
    CfgPutInt(&bare, "k", 1);
    CfgPutUint(&bare, "k", 1);
    CfgPutInt(nullptr, "k", 1);
    EXPECT_EQ(bare.tree, nullptr);
    // Readers without a tree, or without a configuration at all, answer the default.
    EXPECT_EQ(bare.GetByte("k", 4, 0, 9), 4);
    EXPECT_EQ(CfgGetInt(nullptr, "k", 4, 0, 9), 4);
}

// ---- text parsing and dumping --------------------------------------------------------------

TEST_F(CamCfgValues, CfgStrReplacesContentOnlyOnSuccess)
{
    store("Old", "1");
    // The text breaks off after a complete pair. "A" must not get in and "Old" must stay, so the
    // parse may not work directly on the caller's tree.
    CfgStr("{\"A\": \"1\", ", 'j', *cfg_.tree);
    EXPECT_TRUE(logged("CfgStr: ex = "));
    EXPECT_EQ(cfg_.tree->get<std::string>("Old"), "1");

    sink_.clear();
    // Empty text counts as nothing to load: the tree is kept and no success is traced.
    CfgStr("", 'i', *cfg_.tree);
    EXPECT_EQ(cfg_.tree->get<std::string>("Old"), "1");
    EXPECT_FALSE(logged("CfgStr: ok"));

    CfgStr("A=1\r\nB\t=2\n", 'i', *cfg_.tree);
    // Each control character becomes one space, so "\r\n" leaves two and the tab before '=' leaves
    // one, and the trace stays on a single line.
    EXPECT_TRUE(logged("CfgStr: A=1  B =2 "));
    EXPECT_TRUE(logged("CfgStr: ok"));
    // A successful parse replaces the whole tree instead of merging into it, so the old key is
    // gone.
    EXPECT_EQ(cfg_.tree->get_optional<std::string>("Old"), boost::none);
    // The tab after the key was trimmed, so the value is found under plain "B".
    EXPECT_EQ(cfg_.GetInt("B", 0), 2);
}

// The JSON reader descends once per nesting level on the caller's stack; a file of nested
// brackets deep enough to overflow it is refused like any unreadable text.
TEST_F(CamCfgValues, CfgStrRefusesJsonNestedBeyondItsDepth)
{
    // The outer object counts as one level, so depth - 1 brackets go inside it: 65 means one brace
    // and 64 brackets.
    const auto nested = [](size_t depth) {
        return "{\"A\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    store("Old", "1");
    // One level more than the 64 accepted at the end of this test, which pins the limit from both
    // sides.
    CfgStr(nested(65).c_str(), 'j', *cfg_.tree);
    EXPECT_EQ(cfg_.tree->get<std::string>("Old"), "1");
    EXPECT_TRUE(logged("CfgStr: ex = nested too deep"));
    CfgStr(nested(1000000).c_str(), 'j', *cfg_.tree);
    EXPECT_EQ(cfg_.tree->get<std::string>("Old"), "1");
    // Brackets inside strings are text, not nesting.
    CfgStr(("{\"A\": \"" + std::string(100, '[') + "\\\"[\", \"B\": []}").c_str(), 'j', *cfg_.tree);
    // The escaped quote must not end the string for the depth count, or the brackets around it
    // would be counted as nesting.
    EXPECT_EQ(cfg_.tree->get<std::string>("A"), std::string(100, '[') + "\"[");
    CfgStr(nested(64).c_str(), 'j', *cfg_.tree);
    // "B" came from the previous text, so its absence shows that the 64-level text was parsed and
    // replaced the tree.
    EXPECT_EQ(cfg_.tree->get_optional<std::string>("B"), boost::none) << "64 levels are read";
}

// The settings text reaches the trace only while tracing, and then as one bounded line.
TEST_F(CamCfgValues, CfgStrTracesTextOnlyWhileTracingInOneLine)
{
    calvex::g_privateFlags.store(0);
    CfgStr("Secret=1\n", 'i', *cfg_.tree);
    EXPECT_TRUE(sink_.texts().empty());
    // Tracing is off, but the text is parsed all the same.
    EXPECT_EQ(cfg_.GetInt("Secret", 0), 1);

    calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    ASSERT_GT(text.size(), 3000u);
    CfgStr(text.c_str(), 'i', *cfg_.tree);
    const auto lines = sink_.textsStartingWith("CfgStr: ");
    // One line for the text and one for the success: over 3000 characters are cut to a single line
    // instead of being spread over several.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(lines[0].size(), 1023u);
    EXPECT_EQ(lines[0].rfind("CfgStr: Key0=0 Key1=1 ", 0), 0u);
    EXPECT_EQ(lines[1], "CfgStr: ok");
    // The whole text is parsed, not only what the trace shows.
    EXPECT_EQ(cfg_.GetInt("Key399", 0), 399);
}

TEST_F(CamCfgValues, DumpRoundTripsAndReportsFailures)
{
    cfg_.PutInt("Gamma", 120);
    cfg_.PutByte("Chrome", 1);
    // Above the largest int32_t, so the round trip also covers the unsigned range.
    CfgPutUint(&cfg_, "Expo", 4000000000u);

    // No tree, no value, a missing directory, an unknown kind.
    CamCfg bare;
    // Kind and path are valid here, so the missing tree alone causes the refusal.
    bare.kind = 'i';
    bare.value = path("x.ini");
    EXPECT_EQ(DumpCfg(&bare, {}), E_INVALIDARG);
    cfg_.kind = 'i';
    // The tree is there now, but the path is still empty.
    EXPECT_EQ(DumpCfg(&cfg_, {}), E_INVALIDARG);
    // The dump does not create missing directories; the failed write is caught, traced and turned
    // into an error result.
    cfg_.value = path("missing/dir/c.ini");
    EXPECT_EQ(DumpCfg(&cfg_, {}), E_INVALIDARG);
    EXPECT_TRUE(logged("dump: ex = "));
    cfg_.kind = 'x';
    cfg_.value = path("c.x");
    EXPECT_EQ(DumpCfg(&cfg_, {}), E_INVALIDARG);

    for (char kind : {'i', 'j'}) {
        SCOPED_TRACE(kind);
        cfg_.kind = kind;
        cfg_.value = path(kind == 'i' ? "c.ini" : "c.json");
        ASSERT_EQ(DumpCfg(&cfg_, {}), S_OK);
        if (kind == 'j') {
            // JSON values are written as quoted strings, numbers included.
            EXPECT_NE(readFile(cfg_.value).find("\"120\""), std::string::npos);
        }
        pt::ptree back;
        CfgFileRead(cfg_.value.c_str(), kind, back);
        // Compares keys, values and their order, so the file must hold the complete tree.
        EXPECT_EQ(back, *cfg_.tree);
    }
}

// ---- EEPROM block ---------------------------------------------------------------------------

class CamCfgEeprom : public CamCfgTest
{
protected:
    void SetUp() override
    {
        CamCfgTest::SetUp();
        // Places the block at address 256, which makes an empty tree and leaves the bytes before
        // it free to show a wrong address.
        Implcfg(&cfg_, nullptr, "eeprom=256");
        ASSERT_NE(cfg_.tree, nullptr);
    }
    CamCfg cfg_;
    ByteEeprom eeprom_;
};

TEST_F(CamCfgEeprom, BlockRoundTrip)
{
    cfg_.PutInt("Gamma", 120);
    cfg_.PutInt("Contrast", -40);
    // For an EEPROM the result is a byte count, not S_OK as for files.
    const int32_t written = DumpCfg(&cfg_, eeprom_.io());
    ASSERT_GT(written, 12);

    // The block starts with four fixed bytes, then the compressed length at offset 4 and the text
    // length at offset 8, both low byte first, and the compressed stream at offset 12.
    const uint8_t *b = eeprom_.bytes.data() + 256;
    EXPECT_EQ(std::memcmp(b, "\x43\x46\x42\x5A", 4), 0);
    // The top byte is widened to unsigned before the shift, since an int shifted by 24 could reach
    // the sign bit.
    const uint32_t n = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
    const uint32_t textLen = b[8] | b[9] << 8 | b[10] << 16 | uint32_t(b[11]) << 24;
    EXPECT_EQ(static_cast<int32_t>(n + 12), written);
    // The stream is the INI text, compressed with block size 9.
    std::vector<char> text(textLen + 1);
    // Goes in as the room available and comes back as the length produced. A longer text would
    // fail for lack of room and a shorter one would fail the comparison below, so the header's
    // length must be exact.
    unsigned got = textLen;
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(text.data(), &got,
                                         reinterpret_cast<char *>(const_cast<uint8_t *>(b + 12)), n,
                                         0, 0),
              BZ_OK);
    EXPECT_EQ(got, textLen);
    // The fourth byte of a bzip2 stream is the digit of its block size.
    EXPECT_EQ(b[12 + 3], '9');
    EXPECT_NE(std::string(text.data(), got).find("Gamma=120"), std::string::npos);

    CamCfg loaded;
    Implcfg(&loaded, nullptr, "eeprom=256");
    calvex::LoadCfgFromEeprom(&loaded, eeprom_.io());
    EXPECT_EQ(*loaded.tree, *cfg_.tree);
    EXPECT_TRUE(logged("init_eeprom: addr = 256"));
}

TEST_F(CamCfgEeprom, LoadFailuresLoadNothing)
{
    cfg_.PutInt("Gamma", 120);
    ASSERT_GT(DumpCfg(&cfg_, eeprom_.io()), 0);
    // A copy of the whole EEPROM, from which every case starts, so damages do not add up.
    const std::vector<uint8_t> good = eeprom_.bytes;

    struct Case {
        const char *what;
        void (*damage)(ByteEeprom &);
    };
    const Case cases[] = {
        {"wrong magic", [](ByteEeprom &e) { e.bytes[256] = 'X'; }},
        {"compressed length 0", [](ByteEeprom &e) { std::memset(&e.bytes[256 + 4], 0, 4); }},
        {"text length 65536",
         [](ByteEeprom &e) {
             // This is 65536 with the low byte first, one more than 16 bits can hold.
             const uint8_t v[4] = {0x00, 0x00, 0x01, 0x00};
             std::memcpy(&e.bytes[256 + 8], v, 4);
         }},
        {"short header read", [](ByteEeprom &e) { e.readLimit = 11; }},
        {"short body read", [](ByteEeprom &e) { e.readLimit = 12; }},
        {"corrupt stream", [](ByteEeprom &e) { std::memset(&e.bytes[256 + 20], 0x55, 8); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        eeprom_.bytes = good;
        // The two short-read cases set this limit, and it would otherwise carry over into the next
        // case.
        eeprom_.readLimit = -1;
        c.damage(eeprom_);
        CamCfg loaded;
        Implcfg(&loaded, nullptr, "eeprom=256");
        // A marker put in before the load: afterwards it must be the only key, so a failed load
        // neither clears the tree nor adds part of the block.
        loaded.PutInt("Kept", 5);
        sink_.clear();
        calvex::LoadCfgFromEeprom(&loaded, eeprom_.io());
        EXPECT_EQ(loaded.tree->size(), 1u);
        EXPECT_EQ(loaded.GetInt("Kept", 0), 5);
        if (std::strcmp(c.what, "wrong magic") == 0 ||
            std::strcmp(c.what, "short header read") == 0) {
            // Of the cases here, only these two must name the header as the reason; the others are
            // checked by the untouched tree alone.
            EXPECT_TRUE(logged("init_eeprom: bad header, hr = "));
        }
    }
}

// A device that takes only part of the block, cut after every length in turn: the dump fails,
// and what a later load finds is the block stored before, whole, or nothing; never a mix.
TEST_F(CamCfgEeprom, ShortWriteAtEveryLengthFailsAndLoadsTheOldBlockOrNothing)
{
    cfg_.PutInt("Gamma", 120);
    ASSERT_GT(DumpCfg(&cfg_, eeprom_.io()), 0);
    // A copy, because cfg_ is changed next and the old content is needed for comparison.
    const boost::property_tree::ptree before = *cfg_.tree;
    const std::vector<uint8_t> stored = eeprom_.bytes;
    cfg_.PutInt("Gamma", 50);
    cfg_.PutInt("Contrast", -40);
    // Run without a limit to learn the length of the new block, which sets the range of the loop;
    // the old bytes are put back at the start of each round.
    const int32_t total = DumpCfg(&cfg_, eeprom_.io());
    ASSERT_GT(total, 12);
    for (int32_t n = 0; n <= total; ++n) {
        SCOPED_TRACE(n);
        eeprom_.bytes = stored;
        eeprom_.writeLimit = n;
        // A limit equal to the full length cuts nothing, so that round succeeds. Any shorter count
        // from the device must become E_FAIL instead of being passed on as a size.
        EXPECT_EQ(DumpCfg(&cfg_, eeprom_.io()), n == total ? total : E_FAIL);
        eeprom_.writeLimit = -1;
        CamCfg loaded;
        Implcfg(&loaded, nullptr, "eeprom=256");
        calvex::LoadCfgFromEeprom(&loaded, eeprom_.io());
        // Only the complete write may show the new settings. After a cut one, old and new bytes
        // may lie side by side in the EEPROM, and the load has to refuse such a block or find the
        // old one whole.
        if (n == total)
            EXPECT_EQ(*loaded.tree, *cfg_.tree);
        else
            EXPECT_TRUE(*loaded.tree == before || loaded.tree->empty()) << "a mixed block loaded";
    }
}

TEST_F(CamCfgEeprom, EmptyTreeAndWriterResult)
{
    // Nothing has been put into the tree yet, so there is nothing to store.
    EXPECT_EQ(DumpCfgToEeprom(&cfg_, eeprom_.io(), -1), E_FAIL);
    cfg_.PutInt("A", 1);
    // An explicit address overrides the configured one; the writer's result comes back.
    const int32_t hr = DumpCfgToEeprom(&cfg_, eeprom_.io(), 1024);
    EXPECT_GT(hr, 12);
    EXPECT_EQ(std::memcmp(&eeprom_.bytes[1024], "CFBZ", 4), 0);
    // Still unwritten, so neither the refused empty dump nor the one sent to 1024 touched the
    // configured address.
    EXPECT_EQ(eeprom_.bytes[256], 0xFF);
    // The block is longer than 12 bytes, so from 8190 it would pass the end at 8192. The writer's
    // own error comes through unchanged, whereas a short count becomes E_FAIL.
    EXPECT_EQ(DumpCfgToEeprom(&cfg_, eeprom_.io(), 8190), E_INVALIDARG);
}

} // namespace
