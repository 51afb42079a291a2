// The camera-library camera's parameter block, its application to the camera, the stored
// settings and the three rectangles, over the simulated camera library.

#include <QSettings>

#include "app/app_globals.h"
#include "tests/support/app/camera_test_access.h"

namespace calvex::test
{
namespace
{
namespace wxucamera_params_test
{

using Access = WxCameraTestAccess;
using UAccess = WxUCameraTestAccess;

// Each test shapes a FakeProfile, turns it into an open camera with make(), and then compares the
// parameter block, the logged library calls or the stored settings with literal values. The
// cameras of one test share the fixture's single fake, so the profile set last is the one in
// force. Cameras from make() stay open until TearDown; a camera a test builds itself must be
// closed by that test.
class ParamBlock : public CameraFixture
{
protected:
    // Opens a camera of the profile and returns its default block (as the camera offered it).
    CameraParam openWith(const FakeProfile &p, WxUCamera *&cam)
    {
        // The profile has to be in place before fake.device() is asked for the device and before
        // the camera opens, as both take their answers from the fake.
        fake.setProfile(p);
        cam = new WxUCamera(fake.device());
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. After a failed open the test therefore runs on, and later mismatches may only be a
        // consequence.
        EXPECT_EQ(0, cam->openDevice());
        return cam->defaultParams();
    }
    void TearDown() override
    {
        // The cameras go before the base fixture's teardown, while the fake library they call is
        // still set up.
        for (WxUCamera *c : cams) {
            c->closeDevice();
            delete c;
        }
        cams.clear();
        CameraFixture::TearDown();
    }
    WxUCamera *make(const FakeProfile &p)
    {
        WxUCamera *c = nullptr;
        openWith(p, c);
        cams.push_back(c);
        return c;
    }
    std::vector<WxUCamera *> cams;
};

// A colour camera whose model flag is replaced, not extended, so no capability bit of
// colourProfile() survives unless it is repeated here. The option values differ from one another,
// which lets a record be traced to its answer: 7 and 9 come back as record 50, "7,0,9,on".
FakeProfile cgProfile()
{
    FakeProfile p = colourProfile();
    p.model.flag = 0x4000000ull | 0x800000000ull | 0x100000000000000ull | 0x800000ull |
                   0x80000000000ull | 0x4000000000ull;
    p.model.ioctrol = 0;
    p.options[OPT_CG] = 1;
    p.options[OPT_LIGHTSOURCE] = 7;
    p.options[OPT_LIGHTSOURCE_MAX] = 9;
    p.options[OPT_PRECISE_FRAMERATE] = 123;
    p.options[OPT_BANDWIDTH] = 80;
    return p;
}

// Flattens a record to "value,min,max,on" or "...,off", so that one string comparison covers all
// four fields and a failure prints the whole record.
std::string rec(const stParam &p)
{
    return std::to_string(p.value) + "," + std::to_string(p.min) + "," + std::to_string(p.max) +
           (p.supported ? ",on" : ",off");
}

// Every case lists only the records it cares about; an index missing from the map is not checked.
// The answers set here reappear in the expectations: the target of -50 is the value of record 31,
// and the fan's 1 with FanMax 3 gives "1,0,3,on" in record 32.
TEST_F(ParamBlock, BlockFromModelAndAnswers)
{
    FakeProfile colour = colourProfile();
    colour.options[OPT_TEC] = 1;
    colour.options[OPT_TECTARGET] = -50;
    colour.options[OPT_FAN] = 1;
    colour.values["FanMax"] = 3;
    colour.values["IoSource"] = 2;
    struct Case {
        const char *name;
        FakeProfile profile;
        std::map<int, std::string> records;
    } cases[] = {
        {"colour",
         colour,
         {{3, "120,16,220,on"},
          {8, "6503,2000,15000,on"},
          {19, "100,20,180,on"},
          {23, "2,0,2,on"},
          {28, "0,0,1,on"},
          {30, "1,0,1,on"},
          // The range query is not answered: (0, 0) tells the panel to keep its own.
          {31, "-50,0,0,on"},
          {32, "1,0,3,on"},
          {41, "0,0,0,on"},
          // Trigger bits 3 with IO lines: the source the camera reports.
          {42, "2,0,5,on"},
          {43, "1,1,65534,on"},
          {44, std::to_string(colour.model.flag) + ",0,0,on"},
          {45, "0,0,0,off"}}},
        {"mono",
         monoProfile(),
         {{3, "120,16,220,on"},
          {8, "6503,2000,15000,off"},
          {9, "1000,200,2500,off"},
          {19, "100,20,180,on"},
          {23, "2,0,2,on"},
          {28, "0,0,1,off"},
          {30, "0,0,1,off"},
          {41, "0,0,0,off"},
          {42, "0,0,1,off"},
          {44, "16,0,0,off"}}},
        {"cg",
         cgProfile(),
         {{8, "6503,2000,15000,on"},
          {45, "1,0,0,on"},
          {46, "1,0,0,on"},
          {47, "1,0,0,on"},
          {48, "0,0,0,on"},
          {49, "0,0,3,on"},
          {50, "7,0,9,on"},
          {51, "123,0,0,on"},
          {52, "80,0,0,off"},
          {43, "1,1,65534,on"}}},
    };
    for (Case &c : cases) {
        WxUCamera *cam = make(c.profile);
        for (auto &[index, text] : c.records) {
            // Record 44, which carries the model's flag, is read from the current block; all other
            // indices are read from the defaults.
            const stParam &p = index == 44 ? cam->currentParams()[44] : cam->defaultParams()[index];
            EXPECT_EQ(text, rec(p)) << c.name << " record " << index;
        }
    }
}

// The two trigger bits and the IO lines together decide record 42. IO lines raise its maximum from
// 1 to 5, and only t = 3 marks it supported. With IO lines, t = 1 gives the fixed source 5, t = 2
// gives 0, and t = 3 gives what the camera reports.
TEST_F(ParamBlock, TriggerSourceRecord)
{
    struct Case {
        int t;
        bool io;
        const char *record42;
        bool triggerOffered;
    } cases[] = {
        {1, false, "0,0,1,off", true},  {1, true, "5,0,5,off", true}, {2, false, "1,0,1,off", true},
        {2, true, "0,0,5,off", true},   {3, false, "0,0,1,on", true}, {3, true, "4,0,5,on", true},
        {0, false, "0,0,1,off", false},
    };
    for (const Case &c : cases) {
        FakeProfile p = colourProfile();
        // Puts t into bits 19 and 20 and clears every other capability; t = 3 becomes 0x180000.
        p.model.flag = uint64_t(c.t) << 19;
        p.model.ioctrol = c.io ? 4 : 0;
        // The reported source is 4, unlike the fixed 0 and 5, so the expected "4,0,5,on" can only
        // pass if the camera's own answer was used.
        p.values["IoSource"] = 4;
        p.values["ExpMin"] = 10;
        p.values["ExpMax"] = 1000;
        p.values["ExpDef"] = 100;
        WxUCamera *cam = make(p);
        EXPECT_EQ(c.record42, rec(cam->defaultParams()[42])) << c.t << " io " << c.io;
        // Record 41 takes the exposure default and range as soon as either trigger bit is set;
        // with t = 0 it stays all zero and off.
        EXPECT_EQ(c.triggerOffered ? "100,10,1000,on" : "0,0,0,off", rec(cam->defaultParams()[41]))
            << c.t;
    }
    // Single-frame trigger only: no frame count.
    FakeProfile single = colourProfile();
    // Added to the colour profile's flag instead of replacing it, as the loop above does. With
    // that flag unchanged, BlockFromModelAndAnswers expects record 43 to be on.
    single.model.flag |= 0x200000;
    EXPECT_FALSE(make(single)->defaultParams()[43].supported);
}

// Just one of records 24 and 53 is filled in. Two formats select the bit depth, with MaxBitDepth
// 12 as the maximum of record 24; one or three formats select the pixel format, and the count
// itself becomes the maximum of record 53.
TEST_F(ParamBlock, FormatCountChoosesBitDepthOrPixelFormat)
{
    struct Case {
        int formats;
        const char *r24;
        const char *r53;
    } cases[] = {
        {2, "1,0,12,on", "0,0,0,off"},
        {3, "0,0,1,off", "4,0,3,on"},
        {1, "0,0,1,off", "4,0,1,on"},
    };
    for (const Case &c : cases) {
        FakeProfile p = colourProfile();
        p.values["PixelFormats"] = c.formats;
        p.values["MaxBitDepth"] = 12;
        p.options[OPT_BITDEPTH] = 1;
        p.options[OPT_PIXEL_FORMAT] = 4;
        WxUCamera *cam = make(p);
        EXPECT_EQ(c.r24, rec(cam->defaultParams()[24])) << c.formats;
        EXPECT_EQ(c.r53, rec(cam->defaultParams()[53])) << c.formats;
    }
}

// The size query fails while the fake holds size 1, so the 0 expected in record 0 shows that a
// failed query does not alter the record.
TEST_F(ParamBlock, UnansweredQueriesLeaveTheInitialRecords)
{
    fake.script("get_eSize", E_NOTIMPL);
    fake.esize = 1;
    FakeProfile p = colourProfile();
    p.model.flag = 0x20 | 0x8000000000ull | 0x10000000000ull; // bin/skip, heater, low noise
    WxUCamera *cam = make(p);
    const CameraParam &d = cam->defaultParams();
    const std::map<int, const char *> expected = {
        {0, "0,0,2,on"},     {5, "0,0,0,on"},   {7, "0,0,0,on"},   {16, "0,0,500,off"},
        {17, "0,0,100,off"}, {24, "0,0,1,off"}, {28, "0,0,1,on"},  {29, "0,0,1,on"},
        {33, "0,0,0,on"},    {34, "0,0,0,on"},  {35, "0,0,0,off"}, {36, "0,0,0,off"},
        {37, "0,0,0,off"},   {40, "0,0,0,off"}, {53, "0,0,0,off"},
    };
    for (auto &[i, text] : expected)
        EXPECT_EQ(text, rec(d[i])) << "record " << i;
}

// The log is compared as a whole, so an added, missing or reordered call fails the test, not just
// a wrong argument.
TEST_F(ParamBlock, ApplyingTheBlock)
{
    // Which conversion-gain record is sent: 46, else 47, else 45.
    struct Case {
        bool on46, on47;
        int sent;
    } cases[] = {{true, true, 46}, {false, true, 47}, {false, false, 45}};
    for (const Case &c : cases) {
        FakeProfile p = colourProfile();
        p.options[OPT_SHARPENING] = 0x00030000;
        WxUCamera *cam = make(p);
        auto *block = new CameraParam;
        // Each record's value is its own index, so an argument in the log names the record it came
        // from: put_Hue(21) was fed by record 21. Record 16 is the exception, set to 40 to make
        // the merged sharpening value recognisable: 0x00030000 read back from the camera, with 40
        // in the low half, is 196648. That is why get_Option(30) must come before
        // put_Option(30,...).
        for (int i = 0; i < CameraParam::kCount; ++i)
            (*block)[i] = stParam{i, 0, 100, true};
        (*block)[16].value = 40;
        (*block)[46].supported = c.on46;
        (*block)[47].supported = c.on47;
        // Drops the calls made while opening, leaving only those of setParams.
        fake.clearLog();
        cam->setParams(block);
        const std::vector<std::string> expected = {
            "put_eSize(0)",
            "put_AutoExpoEnable(2)",
            "put_AutoExpoTarget(3)",
            "put_ExpoTime(5)",
            "put_ExpoAGain(7)",
            "put_Hue(21)",
            "put_Saturation(18)",
            "put_Brightness(22)",
            "put_Contrast(20)",
            "put_Gamma(19)",
            "put_Speed(25)",
            "put_HFlip(26)",
            "put_VFlip(27)",
            "put_HZ(23)",
            "put_Mode(29)",
            "put_Chrome(28)",
            "put_Option(6,24)",
            "put_Option(26,53)",
            "put_Option(8,30)",
            "put_Option(15,31)",
            "put_Option(7,32)",
            "put_Option(55,33)",
            "put_Option(25," + std::to_string(c.sent) + ")",
            "put_TempTint(8,9)",
            "get_Option(30)",
            "put_Option(30,196648)",
            "put_Option(53,17)",
            "put_Option(75,35)",
            "put_Option(18,36)",
            "put_Option(10,37)",
        };
        EXPECT_EQ(expected, fake.log()) << "record " << c.sent;
    }
}

// The default rectangle is 320 x 240 in the centre of 2048 x 1536: left (2048 - 320) / 2 = 864,
// top (1536 - 240) / 2 = 648, and inclusive corners at 1183 and 887.
TEST_F(ParamBlock, RectanglesStoredMirroredAndReadBack)
{
    FakeProfile p = colourProfile();
    p.model.res[0] = {2048, 1536};
    fake.setProfile(p);
    WxUCamera cam(fake.device());
    // Closing stores the rectangles and opening loads them. The settings hold exclusive edges
    // (1184, 888) and QRect inclusive ones (1183, 887), so a slip of one pixel in either
    // conversion would add up over the rounds.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(0, cam.openDevice());
        QRect bb, exp, wb;
        cam.getRects(bb, exp, wb);
        for (const QRect &r : {bb, exp, wb})
            EXPECT_EQ(QRect(QPoint(864, 648), QPoint(1183, 887)), r) << "round " << round;
        cam.closeDevice();
    }
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, get__APP_ORG_NAME(),
                get__CFG_NAME());
    s.beginGroup("SimCam C1");
    for (const char *k : {"WB", "BB", "Exp"}) {
        const QString key(k);
        EXPECT_EQ(864, s.value(key + "RectLeftP").toInt()) << k;
        EXPECT_EQ(648, s.value(key + "RectTopP").toInt()) << k;
        EXPECT_EQ(1184, s.value(key + "RectRightP").toInt()) << k;
        EXPECT_EQ(888, s.value(key + "RectBottomP").toInt()) << k;
    }
    s.endGroup();

    ASSERT_EQ(0, cam.openDevice());
    // Record 26 is the horizontal flip and 27 the vertical one. Flipped horizontally, columns 0 to
    // 319 become 2048 - 320 = 1728 up to 2048 and the rows stay; flipped vertically, rows 0 to 239
    // become 1536 - 240 = 1296 up to 1536.
    Access::cur(cam)[26].value = 1;
    fake.clearLog();
    cam.onAuxRectChanged(QRect(QPoint(0, 10), QPoint(319, 249)), eAuxWB);
    Access::cur(cam)[26].value = 0;
    Access::cur(cam)[27].value = 1;
    cam.onAuxRectChanged(QRect(QPoint(0, 0), QPoint(319, 239)), eAuxBB);
    // A rectangle type of 4 must send nothing: the log filter below also covers put_AEAuxRect, and
    // only two calls are expected.
    cam.onAuxRectChanged(QRect(QPoint(5, 6), QPoint(7, 8)), eAuxRectType(4));
    EXPECT_EQ((std::vector<std::string>{"put_AWBAuxRect(1728,10,2048,250)",
                                        "put_ABBAuxRect(0,1296,320,1536)"}),
              fake.log({"put_AWBAuxRect", "put_ABBAuxRect", "put_AEAuxRect"}));
    // Read back from the camera and mirrored into view coordinates again.
    cam.reCalAuxRect();
    QRect bb, exp, wb;
    cam.getRects(bb, exp, wb);
    EXPECT_EQ(QRect(QPoint(0, 0), QPoint(319, 239)), bb);
    // Each rectangle is checked under the flip it was sent with, as only that flip maps it back to
    // the coordinates given above.
    Access::cur(cam)[27].value = 0;
    Access::cur(cam)[26].value = 1;
    cam.reCalAuxRect();
    cam.getRects(bb, exp, wb);
    EXPECT_EQ(QRect(QPoint(0, 10), QPoint(319, 249)), wb);
    Access::cur(cam)[26].value = 0;
    cam.closeDevice();
}

// The settings are written before make(), since opening the camera is what reads them. The stored
// preview index 1 arrives in record 0 and in the snap index, record 1, while records 35 and 36
// stay 0 despite the stored Debayer and Antishutter.
TEST_F(ParamBlock, StoredSettingsAndSnapIndex)
{
    cfgWrite("SimCam C1", "Debayer", 2);
    cfgWrite("SimCam C1", "Antishutter", 1);
    cfgWrite("SimCam C1", "PreviewResolution", 1);
    FakeProfile p = colourProfile();
    p.model.still = 1;
    WxUCamera *cam = make(p);
    EXPECT_EQ(0, cam->currentParams()[36].value);
    EXPECT_EQ(0, cam->currentParams()[35].value);
    EXPECT_FALSE(UAccess::separateSnap(*cam));
    EXPECT_EQ(1, cam->currentParams()[0].value);
    EXPECT_EQ(1, cam->currentParams()[1].value);
    // Without a separate snap size, a request for snap index 0 is ignored and record 1 keeps
    // following the preview.
    UAccess::snapChanged(*cam, 0);
    EXPECT_EQ(1, cam->currentParams()[1].value);
    // The snap index follows a preview change.
    UAccess::previewChanged(*cam, 0);
    EXPECT_EQ(0, cam->currentParams()[1].value);
}

}  // namespace wxucamera_params_test
} // namespace
} // namespace calvex::test
