// Damaged settings storages as the loader reads them: the INI and JSON files and the EEPROM
// block (header, lengths, the compressed stream). Each damaged storage is loaded, restored
// into a camera's processing object and device as at the first open, flushed and written
// back: every step ends with a result, never a crash or a sanitizer report.
// CALVEX_FUZZ_ITERATIONS sets the number of random rounds.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/settings_restore.h"
#include "camlib/pipeline/pl_base.h"
#include "tests/support/seeded_mutation.h"
#include "tests/support/stream_test_pl.h"

namespace calvex::test
{
namespace
{

// EEPROM bytes behind an EepromIo: reads past the end deliver what is there.
struct SettingsBlockStore {
    std::vector<uint8_t> bytes;

    // The callables capture this, so the store must stay in place for as long as the returned
    // EepromIo is used.
    EepromIo io()
    {
        EepromIo e;
        e.read = [this](uint32_t addr, uint8_t *buf, uint32_t len) -> int32_t {
            if (addr >= bytes.size())
                return E_INVALIDARG;
            // A read that runs over the end is shortened: with 100 bytes stored, 50 bytes asked at
            // address 80 give 20. A start at or past the end is refused above, so an empty store
            // refuses every read.
            const uint32_t n = std::min<uint32_t>(len, uint32_t(bytes.size() - addr));
            std::memcpy(buf, bytes.data() + addr, n);
            return int32_t(n);
        };
        e.write = [this](uint32_t addr, const uint8_t *buf, uint32_t len) -> int32_t {
            // The sum is taken in 64 bits, since addr + len could wrap in 32 and skip the growth.
            if (uint64_t{addr} + len > bytes.size())
                bytes.resize(size_t(addr) + len);
            std::memcpy(bytes.data() + addr, buf, len);
            return int32_t(len);
        };
        return e;
    }
};

// The settings a camera writes: every device key, the pipeline settings and a preset.
struct SettingsSeeds {
    std::string ini, json;
    std::vector<uint8_t> block;
};

// Runs a restore and a flush on a rig so that the tree gets filled, then writes that one tree in
// all three storage forms. The damaged inputs of the tests are derived from these.
SettingsSeeds makeSettingsSeeds()
{
    StreamPlRig rig(PlModelKind::ThreeFormats);
    RecordingPlBase &b = rig.build();
    uint32_t still = 0;
    RestoreDeviceSettings(b, still);
    FlushCfg(b, still);
    // Saved before the texts are written, so that the preset is part of each seed;
    // StructuralDamages checks for its key.
    b.PlbSavePreset("seed");
    SettingsSeeds s;
    std::ostringstream ini, json;
    boost::property_tree::write_ini(ini, *rig.cfg->tree);
    boost::property_tree::write_json(json, *rig.cfg->tree);
    s.ini = ini.str();
    s.json = json.str();
    SettingsBlockStore store;
    // Turns the same configuration into an EEPROM one at address 0 by hand; going through Implcfg
    // again would start from a new, empty tree.
    rig.cfg->kind = 'e';
    rig.cfg->value = "0";
    EXPECT_GT(DumpCfgToEeprom(rig.cfg.get(), store.io(), 0), 12);
    // The store began empty and grows only by what is written, so its size is exactly header plus
    // compressed stream.
    s.block = store.bytes;
    return s;
}

// Loads the storage named by spec (after `wb=...;`), the EEPROM one from store, and runs what
// the first open and the settings dump do with it.
void loadRestoreAndDump(const std::string &spec, SettingsBlockStore *store, bool tempTint)
{
    StreamPlRig rig(PlModelKind::ThreeFormats, PlRigOptions(tempTint));
    // The white balance option goes first, giving for example "wb=temptint;ini=/tmp/.../s.ini". It
    // matches the option the rig was built with, so both sides work in the same mode.
    Implcfg(rig.cfg.get(), rig.model.name.c_str(),
            ((tempTint ? "wb=temptint;" : "wb=rgb;") + spec).c_str());
    // A storage that cannot be parsed must still leave a tree, as the restore and the dump work on
    // it. A failure here leaves only this function; the caller goes on.
    ASSERT_NE(rig.cfg->tree, nullptr);
    if (store)
        LoadCfgFromEeprom(rig.cfg.get(), store->io());
    // The tree is loaded before the processing object is built and restored, so damaged values are
    // already there when the restore reads them.
    RecordingPlBase &b = rig.build();
    uint32_t still = 0;
    RestoreDeviceSettings(b, still);
    // The callback accepts every region, so no device refusal hides what the restore does with odd
    // numbers.
    RestoreRoi(b, [](uint32_t, uint32_t, uint32_t, uint32_t) { return S_OK; });
    FlushCfg(b, still);
    // File storages get an EepromIo without callables, as their dump goes to the path in the
    // configuration.
    const int32_t hr = DumpCfg(rig.cfg.get(), store ? store->io() : EepromIo{});
    // A refused dump is a valid end too, since a damaged tree may hold something the format cannot
    // express. An EEPROM dump that succeeds must exceed its 12-byte header.
    if (store)
        EXPECT_TRUE(hr > 12 || hr == E_FAIL) << hr;
    else
        EXPECT_TRUE(hr == S_OK || hr == E_INVALIDARG) << hr;
}

class SettingsInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/settings_input_XXXXXX";
        if (const char *made = mkdtemp(tmpl))
            dir_ = made;
        seeds_ = makeSettingsSeeds();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void loadFile(char kind, const std::string &text, bool tempTint = true)
    {
        const std::string path = dir_ + (kind == 'i' ? "/s.ini" : "/s.json");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the load. The dump may rewrite this file, so each case writes its text afresh; binary
        // mode keeps NUL and line ends as given.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        loadRestoreAndDump((kind == 'i' ? "ini=" : "json=") + path, nullptr, tempTint);
    }
    void loadBlock(const std::vector<uint8_t> &bytes, bool tempTint = true)
    {
        // The dump writes into this copy, so the caller's block stays as it was for the next case.
        SettingsBlockStore store{bytes};
        loadRestoreAndDump("eeprom=0", &store, tempTint);
    }

    std::string dir_;
    SettingsSeeds seeds_;
};

// A copy of block with the u32 at offset set to v.
std::vector<uint8_t> withBlockField(std::vector<uint8_t> block, size_t offset, uint32_t v)
{
    // Stored low byte first: 65536 becomes 00 00 01 00. Offset 4 holds the compressed length and
    // offset 8 the text length.
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = uint8_t(v >> (8 * i));
    return block;
}

TEST_F(SettingsInput, StructuralDamages)
{
    ASSERT_NE(seeds_.ini.find("pgt="), std::string::npos) << "the seed carries a preset";
    // Values every restored key may meet.
    const auto everyKeyAs = [this](const std::string &value) {
        std::string out;
        std::istringstream in(seeds_.ini);
        for (std::string line; std::getline(in, line);) {
            // Splits at the first '=', so a value that itself holds '=' is replaced whole:
            // "Gamma=120" with "-1" becomes "Gamma=-1". Lines without '=' pass unchanged.
            const size_t eq = line.find('=');
            out += eq == std::string::npos ? line : line.substr(0, eq + 1) + value;
            out += '\n';
        }
        return out;
    };
    const struct {
        const char *what;
        char kind;
        std::string text;
    } files[] = {
        {"INI as written", 'i', seeds_.ini},
        {"JSON as written", 'j', seeds_.json},
        {"empty INI", 'i', ""},
        {"empty JSON", 'j', ""},
        {"every INI key -1", 'i', everyKeyAs("-1")},
        {"every INI key 4294967295", 'i', everyKeyAs("4294967295")},
        {"every INI key 4294967296", 'i', everyKeyAs("4294967296")},
        {"every INI key 2147483648", 'i', everyKeyAs("2147483648")},
        {"every INI key 65536", 'i', everyKeyAs("65536")},
        {"every INI key empty", 'i', everyKeyAs("")},
        {"every INI key text", 'i', everyKeyAs("x0g")},
        {"every INI key hex digits", 'i', everyKeyAs("xffffffffffffffffffffffffffffffff")},
        {"INI sections", 'i', "[a]\nGamma=1\n[b]\nBinning=2\n"},
        {"INI cut in a line", 'i', seeds_.ini.substr(0, seeds_.ini.size() / 2)},
        {"INI with a NUL", 'i', seeds_.ini.substr(0, 40) + '\0' + seeds_.ini.substr(40)},
        {"JSON nested objects", 'j', "{\"Gamma\":{\"a\":{\"b\":\"1\"}},\"Binning\":[1,2]}"},
        {"JSON array at the top", 'j', "[1,2,3]"},
        {"JSON numbers and literals", 'j', "{\"Gamma\":1e999,\"Binning\":null,\"pgt\":true}"},
        {"JSON cut", 'j', seeds_.json.substr(0, seeds_.json.size() / 2)},
        {"JSON nested 2000 deep", 'j', std::string(2000, '[') + std::string(2000, ']')},
        {"JSON nested 200000 deep", 'j',
         "{\"Gamma\":" + std::string(200000, '[') + std::string(200000, ']') + "}"},
        {"JSON keys with dots", 'j', "{\"a.b\":\"1\",\"pgt.x\":\"2\"}"},
        {"JSON escapes", 'j', "{\"Gamma\":\"\\u0000\\ud800\",\"pgt\":\"\\u0078\"}"},
    };
    for (const auto &c : files) {
        SCOPED_TRACE(c.what);
        loadFile(c.kind, c.text);
        // The second pass repeats the case in RGB mode, as white balance is restored differently
        // configured there.
        loadFile(c.kind, c.text, false);
    }

    const std::vector<uint8_t> &good = seeds_.block;
    // The true compressed length, from which the cases one above and one below are made.
    const uint32_t packed = uint32_t(good.size() - 12);
    const uint32_t textLength = good[8] | good[9] << 8 | good[10] << 16 | uint32_t(good[11]) << 24;
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } blocks[] = {
        {"as written", good},
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"stream cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"compressed length 0", withBlockField(good, 4, 0)},
        {"compressed length one more", withBlockField(good, 4, packed + 1)},
        {"compressed length one less", withBlockField(good, 4, packed - 1)},
        {"compressed length 65535", withBlockField(good, 4, 65535)},
        {"compressed length 65536", withBlockField(good, 4, 65536)},
        {"compressed length 0xffffffff", withBlockField(good, 4, 0xffffffff)},
        {"text length 0", withBlockField(good, 8, 0)},
        {"text length one less", withBlockField(good, 8, textLength - 1)},
        {"text length one more", withBlockField(good, 8, textLength + 1)},
        {"text length 65535", withBlockField(good, 8, 65535)},
        {"text length 0xffffffff", withBlockField(good, 8, 0xffffffff)},
        {"stream of another block size",
         [&good] {
             std::vector<uint8_t> v = good;
             // Byte 15 is the fourth byte of the bzip2 stream, the digit that states its block
             // size; the data behind it still comes from a stream written with another digit.
             v[15] = '1';
             return v;
         }()},
        {"stream bytes flipped",
         [&good] {
             std::vector<uint8_t> v = good;
             // Starts eight bytes into the stream, so the block header and the stream's opening
             // bytes stay intact and the damage is met only while decompressing.
             for (size_t i = 20; i < v.size(); i += 7)
                 v[i] ^= 0x20;
             return v;
         }()},
    };
    for (const auto &c : blocks) {
        SCOPED_TRACE(c.what);
        loadBlock(c.bytes);
    }
}

TEST_F(SettingsInput, SeededMutations)
{
    const long rounds = FuzzIterations(300);
    // Every choice draws from this one generator with a fixed seed, so a failing round comes back
    // under the same number. An added or removed draw changes all rounds after it.
    std::mt19937 rng(777);
    for (long i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        const bool tempTint = rng() % 4 != 0;
        switch (rng() % 3) {
        case 0:
            loadFile('i', MutateText(seeds_.ini, rng, seeds_.json), tempTint);
            break;
        case 1:
            loadFile('j', MutateText(seeds_.json, rng, seeds_.ini), tempTint);
            break;
        default: {
            // Mostly inside the 12-byte header and the stream's own header.
            std::vector<uint8_t> block = seeds_.block;
            if (rng() % 2) {
                // Flips a single bit among the 12 header bytes and the first four of the stream.
                block[rng() % 16] ^= uint8_t(1u << (rng() % 8));
            } else {
                block = MutateBytes(block, rng);
            }
            loadBlock(block, tempTint);
            break;
        }
        }
        // Stops at the first bad round, so the report names the one to look at.
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace calvex::test
