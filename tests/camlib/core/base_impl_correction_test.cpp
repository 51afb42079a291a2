// Correction data: starting a calibration, the status word, and the export and import of
// the calibration files.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/raw_correct.h"
#include "camlib/core/base_impl.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/support/capture_log_sink.h"
#include "tests/support/correction_data.h"
#include "tests/support/param_camera.h"

namespace calvex::test
{
namespace
{
namespace base_impl_correction_test
{

using namespace correction_data;

// The first 16 bytes an FFC export must write. In a file, width and height follow as four bytes
// each and the bit depth sits at index 24, so the data starts at byte 25.
const uint8_t kFfcTag[16] = {0x16, 0x97, 0x9B, 0x49, 0x41, 0xA2, 0xE8, 0x4E,
                             0xB1, 0x9F, 0x9F, 0xB4, 0xE9, 0x0F, 0xE5, 0x17};

// The size is set both in the resolution list and in the model entry, so the two agree on 640x480.
void vga(PlTestModel &m)
{
    m.res[0].width = 640;
    m.res[0].height = 480;
    m.entry.model.res[0] = {640, 480};
}
// With RAW12 as the default format the camera runs its 16-bit pipeline, where a dark sample takes
// two bytes instead of one.
void vgaDeep(PlTestModel &m)
{
    vga(m);
    m.entry.defPixelFormat = RAW12;
}

// A path that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The stream closes on return, so the bytes are in the file before
// an import opens it.
void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
}

TEST(CorrectionExport, FileSizes)
{
    // The expected size is 25 + planes * width * height * element bytes, with four bytes per FFC
    // or FPNC element and one or two per DFC element. For example, 640 * 480 * 2 + 25 = 614425 for
    // 16-bit DFC. A null edit keeps the model's own 1920x1080.
    struct Case {
        const char *what;
        ParamCamera::Edit edit;
        K kind;
        size_t planes;
        bool rgb;
        size_t size;
    } cases[] = {
        {"FFC 1920x1080", nullptr, K::Ffc, 1, false, 8294425},
        {"DFC 8-bit", vga, K::Dfc, 1, false, 307225},
        {"DFC 16-bit", vgaDeep, K::Dfc, 1, false, 614425},
        {"FPNC", vga, K::Fpnc, 1, false, 1228825},
        {"FFC three planes", vga, K::Ffc, 3, true, 25 + 3 * 640 * 480 * 4},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        ParamCamera c(PlModelKind::Colour12, t.edit);
        if (t.rgb)
            c.pipe().PixelFormat = RGB888;
        const std::string path = c.dir + "/out.bin";
        // This has to run before fill, while the pipeline still has no table of this kind.
        EXPECT_EQ(exportKind(c, t.kind, path), E_UNEXPECTED) << "no data yet";
        fill(c, t.kind, t.planes, 3);
        ASSERT_EQ(exportKind(c, t.kind, path), S_OK);
        const std::vector<uint8_t> file = readFile(path);
        EXPECT_EQ(file.size(), t.size);
        if (t.kind == K::Ffc && !t.rgb) {
            EXPECT_EQ(std::memcmp(file.data(), kFfcTag, 16), 0);
        }
        EXPECT_EQ(file[24], c.pipe().BitDepth);
    }
}

// Data is present in both attempts, so the refusal comes from the path and not from an empty
// table.
TEST(CorrectionExport, Failures)
{
    ParamCamera c(PlModelKind::Colour12, vga);
    fill(c, K::Ffc, 1, 1);
    EXPECT_EQ(c.camera->FfcExport((c.dir + "/missing/dir/f.bin").c_str()), E_INVALIDARG);
    // A device under the name is refused before anything is written.
    EXPECT_EQ(c.camera->FfcExport("/dev/full"), E_INVALIDARG);
}

TEST(CorrectionImport, RoundTripAndRepeat)
{
    TracedLog log;
    struct Case {
        K kind;
        // Trace text expected when the same file is imported over data that is already there. The
        // wording differs between kinds and is matched as it stands.
        const char *again;
    } cases[] = {{K::Ffc, "PL_FfcImport: false"},
                 {K::Dfc, "PL_DfcImport: sfalse"},
                 {K::Fpnc, "PL_FpncImport: sfalse"}};
    for (const Case &t : cases) {
        ParamCamera c(PlModelKind::Colour12, vga);
        const std::string path = c.dir + "/f.bin";
        fill(c, t.kind, 1, 5);
        const std::vector<uint8_t> original = dataOf(c, t.kind);
        ASSERT_EQ(exportKind(c, t.kind, path), S_OK);
        // Other values and a cleared ready flag make the next import count as the first data. It
        // must then return S_OK, and a match with the original can only come from the file.
        fill(c, t.kind, 1, 99);
        readyOf(c, t.kind) = 0;
        int changes = 0;
        // One counter serves all three callbacks, so a notification sent for another kind would be
        // counted too.
        c.camera->OnFfc = c.camera->OnDfc = c.camera->OnFpnc = [&changes] { ++changes; };
        ASSERT_EQ(importKind(c, t.kind, path), S_OK);
        EXPECT_EQ(dataOf(c, t.kind), original);
        EXPECT_EQ(readyOf(c, t.kind), 1);
        EXPECT_EQ(changes, 1);
        // Drops the lines of the first import, so the text looked for below must come from the
        // second.
        log.clear();
        EXPECT_EQ(importKind(c, t.kind, path), S_FALSE);
        EXPECT_TRUE(log.contains(t.again));
        EXPECT_EQ(changes, 1) << "no notification for a replacement";
    }
}

// Every refused file leaves the data in use and its ready flag as they were.
TEST(CorrectionImport, RefusedFiles)
{
    TracedLog log;
    ParamCamera source(PlModelKind::Colour12, vga);
    fill(source, K::Dfc, 1, 7);
    fill(source, K::Ffc, 1, 7);
    const std::string dfc8 = source.dir + "/dfc8.bin";
    const std::string ffc = source.dir + "/ffc.bin";
    ASSERT_EQ(exportKind(source, K::Dfc, dfc8), S_OK);
    ASSERT_EQ(exportKind(source, K::Ffc, ffc), S_OK);
    std::vector<uint8_t> wider = readFile(ffc);
    // The width is little-endian from byte 16: 640 is 0x0280, and a low byte of 0x81 makes it
    // 0x0281, which is 641. The rest of the file stays valid.
    wider[16] = 0x81; // width 641
    const std::string widerPath = source.dir + "/wider.bin";
    writeFile(widerPath, wider);
    const std::string shortHeader = source.dir + "/header.bin";
    const std::vector<uint8_t> ffcBytes = readFile(ffc);
    // 24 bytes leave out only the bit depth, the last byte of the header.
    writeFile(shortHeader, std::vector<uint8_t>(ffcBytes.begin(), ffcBytes.begin() + 24));
    std::vector<uint8_t> cut = ffcBytes;
    // The header stays whole and only the last data byte goes, so the refusal comes while reading
    // the data, not at the header.
    cut.resize(cut.size() - 1);
    const std::string shortData = source.dir + "/short.bin";
    writeFile(shortData, cut);

    struct Case {
        const char *what;
        ParamCamera::Edit edit;
        K kind;
        std::string path;
        // Every case returns the same E_INVALIDARG, so this part of a trace line is what tells
        // which check refused the file.
        const char *line;
    } cases[] = {
        {"8-bit DFC into a 16-bit pipeline", vgaDeep, K::Dfc, dfc8, "PL_DfcImport: mismatch, "},
        {"another width", vga, K::Ffc, widerPath, "PL_FfcImport: mismatch, width(641, 640)"},
        {"another kind's tag", vga, K::Fpnc, ffc, "PL_FpncImport: mismatch, "},
        {"short header", vga, K::Ffc, shortHeader, "PL_FfcImport: bad file format"},
        {"short data", vga, K::Ffc, shortData, "PL_FfcImport: read file failed"},
        {"missing file", vga, K::Ffc, source.dir + "/none.bin", "PL_FfcImport: failed to open file"},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        ParamCamera c(PlModelKind::Colour12, t.edit);
        // The files hold data made with 7 and the camera gets 42, so even a partly copied table
        // would show in the comparison with the earlier data.
        fill(c, t.kind, 1, 42);
        const std::vector<uint8_t> before = dataOf(c, t.kind);
        log.clear();
        EXPECT_EQ(importKind(c, t.kind, t.path), E_INVALIDARG);
        bool found = false;
        for (const std::string &line : log.texts())
            found = found || line.find(t.line) != std::string::npos;
        EXPECT_TRUE(found) << t.line;
        EXPECT_EQ(dataOf(c, t.kind), before);
        EXPECT_EQ(readyOf(c, t.kind), 1);
    }
}

// The notification after an import runs with the kind's lock released: an event callback that
// reads the status does not deadlock.
TEST(CorrectionImport, NotificationMayReadTheStatus)
{
    ParamCamera c(PlModelKind::Colour12, vga);
    const std::string path = c.dir + "/f.bin";
    fill(c, K::Ffc, 1, 1);
    ASSERT_EQ(c.camera->FfcExport(path.c_str()), S_OK);
    // With the flag still set the import would be a replacement, which returns S_FALSE and sends
    // no notification.
    c.pipe().FfcReady = 0;
    // Stays -1 if the callback never runs, so the check for 2 also proves that it was called.
    int status = -1;
    c.camera->OnFfc = [&c, &status] { c.h()->get_Option(OPT_FFC, &status); };
    ASSERT_EQ(c.camera->FfcImport(path.c_str()), S_OK);
    EXPECT_EQ(status, 2) << "data present, correction off";
}

TEST(CorrectionOnce, StatusWordAndCommands)
{
    struct Case {
        unsigned option;
        uint32_t event;
        // A member pointer lets one loop body run the same sequence for all three kinds.
        HRESULT (BaseImpl::*once)();
    } cases[] = {{OPT_FFC, EVT_FFC, &BaseImpl::FfcOnce},
                 {OPT_DFC, EVT_DFC, &BaseImpl::DfcOnce},
                 {OPT_FPNC, EVT_FPNC, &BaseImpl::FpncOnce}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.option);
        ParamCamera c(PlModelKind::Colour12, vga);
        ICam *h = c.h();
        BaseImpl &cam = *c.camera;
        EXPECT_EQ((cam.*t.once)(), E_UNEXPECTED) << "not started";
        EventLog ev;
        ASSERT_EQ(c.startPull(ev), S_OK);
        // The low part of the command, here 2, comes back shifted up by 16 bits in the status
        // word: 0xFF000002 reads as 0x00020000. The command must come after the start and before
        // the once call.
        ASSERT_EQ(h->put_Option(t.option, static_cast<int>(0xFF000002u)), S_OK);
        ASSERT_EQ((cam.*t.once)(), S_OK);
        int status = -1;
        ASSERT_EQ(h->get_Option(t.option, &status), S_OK);
        EXPECT_EQ(status, 0x00020000) << "collecting, nothing summed";
        // Without data yet, discarding has nothing to do and applying is refused.
        EXPECT_EQ(h->put_Option(t.option, -1), S_FALSE);
        EXPECT_EQ(h->put_Option(t.option, 1), E_UNEXPECTED) << "no data to apply";
        // The first two carry the counts 0 and 256, and both are refused. A plain 2 is a value the
        // status can report, but not one that can be set.
        for (uint32_t bad : {0xFF000000u, 0xFF000100u, 2u})
            EXPECT_EQ(h->put_Option(t.option, static_cast<int>(bad)), E_INVALIDARG) << bad;
        int viaWrapper = -1;
        ASSERT_EQ(t.option == OPT_FFC ? cam.get_FfcStatus(&viaWrapper)
                                      : (t.option == OPT_DFC ? cam.get_DfcStatus(&viaWrapper)
                                                             : cam.get_FpncStatus(&viaWrapper)),
                  S_OK);
        // The low byte tells the data state: 0 here, 2 in the notification test once a table is
        // loaded.
        EXPECT_EQ(viaWrapper & 0xFF, 0) << "no data";
        EXPECT_EQ(cam.get_FfcStatus(nullptr), E_POINTER);
    }
}

}  // namespace base_impl_correction_test
} // namespace
} // namespace calvex::test
