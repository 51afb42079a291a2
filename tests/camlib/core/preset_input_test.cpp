// Damaged presets: the table stored in the settings tree (its text, the tags and lengths of
// every known version, the CRC) as the processing object reads it, and records handed to
// ImportPresets, each then loaded into the camera. Every input ends with a result, never a
// crash or a sanitizer report. CALVEX_FUZZ_ITERATIONS sets the number of random rounds.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/preset_versions.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/preset.h"
#include "tests/support/param_camera.h"
#include "tests/support/pl_test_camera.h"
#include "tests/support/preset_blob.h"
#include "tests/support/seeded_mutation.h"

namespace calvex::test
{
namespace
{

// A table of the version at order with n records of random bytes, each named.
PresetBlobWriter randomPresetTable(size_t order, const std::string &tag, size_t n,
                                   std::mt19937 &rng)
{
    PresetBlobWriter w(order, tag, n);
    for (size_t i = 0; i < n; ++i) {
        for (size_t k = 0; k < w.recordSize(); ++k)
            w.at(i, k) = uint8_t(rng());
        w.at(i, 0) = uint8_t('a' + i % 26);
    }
    return w;
}

// Stores text under the camera's key, builds the processing object (which reads the table)
// and loads the presets it took (the first eight). Returns the number taken.
size_t readAndLoadPresets(const std::string &text)
{
    PlRig rig(PlModelKind::Colour12);
    rig.put("pgt", text);
    PlBase &pl = rig.build();
    pl.PlbNew(nullptr);
    for (size_t i = 0; i < pl.Presets.size() && i < 8; ++i) {
        const int32_t hr = pl.PlbLoadPreset(int32_t(i));
        EXPECT_TRUE(hr == 0 || hr == -1) << hr;
    }
    EXPECT_EQ(pl.PlbLoadPreset(-1), 0) << "the defaults still load";
    return pl.Presets.size();
}

// Imports the records into a camera and loads each, stopped and (when live) streaming.
void importAndLoadPresets(ParamCamera &cam, const std::vector<PresetRecord> &records, bool live)
{
    EventLog ev;
    if (live) {
        ASSERT_EQ(cam.startPull(ev), S_OK);
    }
    BaseImpl &camera = *cam.camera;
    ASSERT_EQ(camera.ImportPresets(records.data(), unsigned(records.size())), S_OK);
    ASSERT_EQ(camera.get_PresetNumber(), HRESULT(records.size()));
    for (unsigned i = 0; i < records.size(); ++i) {
        const HRESULT hr = camera.LoadPreset(i);
        EXPECT_TRUE(hr == S_OK || hr == -1) << hr;
    }
    // The stored table reads back as what was imported.
    PlBase reread(cam.model.model(), cam.camera->cfg);
    EXPECT_EQ(reread.Presets.size(), records.size());
    EXPECT_EQ(cam.h()->Stop(), S_OK);
}

TEST(PresetInput, StructuralDamages)
{
    PlRig probe(PlModelKind::Colour12);
    const std::string tag = probe.model.name;
    std::mt19937 rng(5);
    // Every known version is read.
    for (size_t order = 0; order < kPresetVersionCount; ++order) {
        SCOPED_TRACE(order);
        EXPECT_EQ(readAndLoadPresets(presetText(randomPresetTable(order, tag, 2, rng).blob())), 2u);
    }
    const PresetBlobWriter current = randomPresetTable(kPresetVersionCount - 1, tag, 2, rng);
    const std::vector<uint8_t> body = current.bytes;
    const auto changed = [&body](size_t at, uint8_t v) {
        std::vector<uint8_t> b = body;
        b[at] = v;
        return withPresetCrc(b);
    };
    const std::vector<uint8_t> good = withPresetCrc(body);
    const struct {
        const char *what;
        std::string text;
        size_t taken;
    } cases[] = {
        {"good", presetText(good), 2},
        {"upper-case digits",
         [&good] {
             std::string t = presetText(good);
             for (char &c : t)
                 c = c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c;
             return t;
         }(),
         2},
        {"empty text", "", 0},
        {"x alone", "x", 0},
        {"x x", "xx", 0},
        {"odd digits", presetText(good) + "f", 0},
        {"a space inside", presetText(good).insert(40, " "), 0},
        {"a NUL inside", presetText(good).insert(40, std::string(1, '\0')), 0},
        {"CRC wrong",
         [&good] {
             std::vector<uint8_t> b = good;
             b.back() ^= 1;
             return presetText(b);
         }(),
         0},
        {"half a record", presetText(withPresetCrc({body.begin(), body.end() - 192})), 0},
        {"head and CRC only", presetText(withPresetCrc({body.begin(), body.begin() + 80})), 0},
        {"shorter than any head", presetText(withPresetCrc({body.begin(), body.begin() + 47})), 0},
        {"51 bytes", presetText({good.begin(), good.begin() + 51}), 0},
        {"tag only", presetText({good.begin(), good.begin() + 16}), 0},
        {"unknown tag", presetText(changed(3, 0x7f)), 0},
        {"model tag without its NUL",
         [&body] {
             std::vector<uint8_t> b = body;
             std::memset(b.data() + 16, 'M', 64);
             return presetText(withPresetCrc(b));
         }(),
         0},
        {"another model's table", presetText(changed(16, 'Q')), 0},
        {"empty record name", presetText(changed(80, 0)), 2},
        {"record name without its NUL",
         [&body] {
             std::vector<uint8_t> b = body;
             std::memset(b.data() + 80, 'n', sizeof(PresetRecord::name));
             return presetText(withPresetCrc(b));
         }(),
         2},
        {"a thousand records",
         presetText(randomPresetTable(kPresetVersionCount - 1, tag, 1000, rng).blob()), 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readAndLoadPresets(c.text), c.taken);
    }

    // Imported records at the edges of every field: all bytes 0x00 but the name, all 0xFF.
    ParamCamera cam;
    std::vector<PresetRecord> edges(2);
    std::memset(&edges[0], 0x00, sizeof(PresetRecord));
    std::memset(&edges[1], 0xFF, sizeof(PresetRecord));
    edges[0].name[0] = 'z';
    edges[1].name[sizeof(PresetRecord::name) - 1] = 0;
    importAndLoadPresets(cam, edges, false);
    importAndLoadPresets(cam, edges, true);
}

TEST(PresetInput, SeededMutations)
{
    const long rounds = FuzzIterations(300);
    std::mt19937 rng(3030);
    PlRig probe(PlModelKind::Colour12);
    const std::string tag = probe.model.name;
    ParamCamera cam;
    long taken = 0;
    for (long i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        if (rng() % 3 == 0) {
            // Records of random bytes, imported and loaded.
            std::vector<PresetRecord> records(1 + rng() % 3);
            for (PresetRecord &r : records) {
                auto *p = reinterpret_cast<uint8_t *>(&r);
                for (size_t k = 0; k < sizeof r; ++k)
                    p[k] = uint8_t(rng());
            }
            importAndLoadPresets(cam, records, rng() % 8 == 0);
        } else {
            const size_t order = rng() % kPresetVersionCount;
            const PresetBlobWriter w = randomPresetTable(order, tag, 1 + rng() % 3, rng);
            std::string text;
            switch (rng() % 3) {
            case 0: // the table damaged, its CRC made to match again
                text = presetText(withPresetCrc(MutateBytes(w.bytes, rng)));
                break;
            case 1: // the table and its CRC damaged
                text = presetText(MutateBytes(w.blob(), rng));
                break;
            default: // the stored text damaged
                text = MutateText(presetText(w.blob(), rng() % 2 == 0), rng);
                break;
            }
            taken += readAndLoadPresets(text) > 0;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(taken, 0) << "some damaged tables are still read";
}

} // namespace
} // namespace calvex::test
