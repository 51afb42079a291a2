// Binding of the two libraries: the names looked up, the real libraries, and stand-in camera
// libraries with other prefixes, missing exports and broken DllPrefix exports.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QLibrary>

#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/camera/wxlibloader.h"
#include "tests/support/paths/test_paths.h"

namespace
{

namespace fs = std::filesystem;

// A directory holding the chosen camera and network libraries under the names the binding
// loads (symbolic links to the built files).
class LibDir
{
public:
    // An empty path leaves that library out of the directory, which is how the failing cases get a
    // missing file. The link names are fixed, so any built variant can stand behind the name the
    // loader asks for. Creating a link does not check its target, so a wrong path shows up later
    // as a failed load and not here.
    LibDir(const std::string &cam, const std::string &nam)
    {
        // mkdtemp overwrites the X characters in place and so needs a writable buffer, not a
        // literal. The pointer it returns points into tmpl, and path_ takes a copy before tmpl
        // goes out of scope.
        std::string tmpl = (fs::temp_directory_path() / "wxlib-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
        if (!cam.empty())
            fs::create_symlink(cam, path_ / "libcalvexcam.so");
        if (!nam.empty())
            fs::create_symlink(nam, path_ / "libcalvexnam.so");
    }
    ~LibDir()
    {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor. It deletes the links themselves and does not follow them, so the built
        // libraries stay.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    QString dir() const { return QString::fromStdString(path_.string()); }
    // expectCameraEntriesBound needs the path of the very file the loader opened, hence the link
    // and not its target.
    std::string cam() const { return (path_ / "libcalvexcam.so").string(); }

private:
    fs::path path_;
};

// Each variant has its own directory with the same file names inside: "cam_zorblax" and
// "libcalvexcam.so" give <fake dir>/cam_zorblax/libcalvexcam.so.
std::string fakeLib(const char *variant, const char *file)
{
    return std::string(CALVEX_FAKE_LIB_DIR) + "/" + variant + "/" + file;
}

// Why the binding failed, for the failure message.
std::string loadError(const WXLibLoader &loader)
{
    std::string e;
    // Either pointer may be null: when the camera library fails, the network library is not tried.
    // The text of each library object present is added, whether or not it was the one that failed.
    for (QLibrary *lib : {loader.camLib, loader.namLib})
        if (lib)
            e += lib->errorString().toStdString() + "; ";
    return e;
}

const std::string kRealCam = std::string(CALVEX_OUT_DIR) + "/libcalvexcam.so";
const std::string kRealNam = std::string(CALVEX_OUT_DIR) + "/libcalvexnam.so";

TEST(WXLibLoader, LooksUpTheBindingTableInMemberOrder)
{
    // The vectors are compared position by position, so two swapped names fail just like a missing
    // one. Names without either prefix, such as "MJPGDecoderOpen" or "DllEnumCamera", are looked
    // up exactly as written, whatever prefixes are passed in.
    const std::vector<std::string> golden = {
        // network library, entries 1 to 22
        "Calvexnam_Enum",
        "Calvexnam_Init",
        "Calvexnam_Fini",
        "Calvexnam_Close",
        "Calvexnam_CloseVideo",
        "Calvexnam_OpenVideo",
        "Calvexnam_WriteVideo",
        "Calvexnam_Open",
        "Calvexnam_StartPullModeWithCallback",
        "Calvexnam_Stop",
        "Calvexnam_get_Para",
        "Calvexnam_put_Para",
        "Calvexnam_get_Device",
        "Calvexnam_get_Size",
        "Calvexnam_get_Resolution",
        "Calvexnam_PullImage",
        "Calvexnam_PriFlag",
        "Calvexnam_Record",
        "MJPGDecoderOpen",
        "MJPGDecoderDecode",
        "MJPGDecoderClose",
        "Calvexnam_VideoFrames",
        // camera library, entries 23 to 106
        "Calvexcam_Open",
        "Calvexcam_Close",
        "DllEnumCamera",
        "Calvexcam_StartPullModeWithCallback",
        "Calvexcam_PullImage",
        "Calvexcam_PullImageV2",
        "Calvexcam_PullStillImage",
        "Calvexcam_PullStillImageV2",
        "Calvexcam_Stop",
        "Calvexcam_Snap",
        "Calvexcam_put_Size",
        "Calvexcam_get_Size",
        "Calvexcam_get_FinalSize",
        "Calvexcam_put_eSize",
        "Calvexcam_get_eSize",
        "Calvexcam_get_ResolutionRatio",
        "Calvexcam_get_AutoExpoEnable",
        "Calvexcam_put_AutoExpoEnable",
        "Calvexcam_get_AutoExpoTarget",
        "Calvexcam_put_AutoExpoTarget",
        "Calvexcam_get_ExpoTime",
        "Calvexcam_put_ExpoTime",
        "Calvexcam_get_ExpTimeRange",
        "Calvexcam_get_ExpoAGain",
        "Calvexcam_put_ExpoAGain",
        "Calvexcam_get_ExpoAGainRange",
        "Calvexcam_AwbOnce",
        "Calvexcam_AbbOnce",
        "Calvexcam_put_TempTint",
        "Calvexcam_get_TempTint",
        "Calvexcam_put_BlackBalance",
        "Calvexcam_get_BlackBalance",
        "Calvexcam_put_Hue",
        "Calvexcam_get_Hue",
        "Calvexcam_put_Saturation",
        "Calvexcam_get_Saturation",
        "Calvexcam_put_Brightness",
        "Calvexcam_get_Brightness",
        "Calvexcam_get_Contrast",
        "Calvexcam_put_Contrast",
        "Calvexcam_get_Gamma",
        "Calvexcam_put_Gamma",
        "Calvexcam_get_Chrome",
        "Calvexcam_put_Chrome",
        "Calvexcam_get_VFlip",
        "Calvexcam_put_VFlip",
        "Calvexcam_get_HFlip",
        "Calvexcam_put_HFlip",
        "Calvexcam_put_Speed",
        "Calvexcam_get_Speed",
        "Calvexcam_get_FanMaxSpeed",
        "Calvexcam_get_MaxSpeed",
        "Calvexcam_get_MaxBitDepth",
        "Calvexcam_get_PixelFormatSupport",
        "Calvexcam_get_PixelFormatName",
        "Calvexcam_put_HZ",
        "Calvexcam_get_HZ",
        "Calvexcam_put_Mode",
        "Calvexcam_get_Mode",
        "Calvexcam_put_AWBAuxRect",
        "Calvexcam_get_AWBAuxRect",
        "Calvexcam_put_ABBAuxRect",
        "Calvexcam_get_ABBAuxRect",
        "Calvexcam_put_AEAuxRect",
        "Calvexcam_get_AEAuxRect",
        "Calvexcam_put_Temperature",
        "Calvexcam_get_Temperature",
        "Calvexcam_put_LevelRange",
        "Calvexcam_get_LevelRange",
        "Calvexcam_LevelRangeAuto",
        "Calvexcam_GetHistogram",
        "Calvexcam_put_Option",
        "Calvexcam_get_Option",
        "Calvexcam_put_Roi",
        "Calvexcam_get_Roi",
        "Calvexcam_Trigger",
        "Calvexcam_IoControl",
        "Calvexcam_GigeEnable",
        "Calvexcam_FfcOnce",
        "Calvexcam_FpncOnce",
        "Calvexcam_HotPlug",
        "Calvexcam_get_FrameRate",
        "Calvexcam_get_FocusMotor",
        "DllputPrivateFlag",
    };
    // Checks the list itself first, 22 network names plus 84 camera names, so a line lost here
    // shows as a wrong count before the long comparison.
    ASSERT_EQ(106u, golden.size());
    EXPECT_EQ(golden, WXLibLoader::exportNames("Calvexcam", "Calvexnam"));
}

TEST(WXLibLoader, RealLibrariesExportEveryBoundName)
{
    LibDir dir(kRealCam, kRealNam);
    WXLibLoader loader;
    ASSERT_TRUE(loader.initLoader(dir.dir()));
    EXPECT_EQ(&loader, g_lib);
    EXPECT_EQ("Calvexcam", loader.camPrefix());
    EXPECT_EQ("Calvexnam", loader.namPrefix());
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(loader.missingExports().empty())
        << "first missing: " << loader.missingExports().front();
}

// Every camera member of the loader against dlsym of prefix + "_" + op in the library file.
void expectCameraEntriesBound(const WXLibLoader &loader, const std::string &libPath,
                              const std::string &prefix)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the addresses
    // below come from the loaded image and not from a second copy. The handle still adds a
    // reference, which dlclose gives back at the end. A failed assertion leaves only this helper;
    // the calling test goes on.
    void *h = dlopen(libPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
// The member keeps its Calvexcam_ name while the looked-up symbol follows the reported prefix: for
// get_Size and "Zorblax", the address of "Zorblax_get_Size" must equal loader.Calvexcam_get_Size.
#define CHECK_CAM(op)                                                                              \
    EXPECT_EQ(dlsym(h, (prefix + "_" #op).c_str()),                                                \
              reinterpret_cast<void *>(loader.Calvexcam_##op))                                     \
        << #op;
// These exports carry no prefix, so symbol and member share one name. The stub argument belongs to
// the shared table and is not needed here.
#define CHECK_EXACT(name, stub)                                                                    \
    EXPECT_EQ(dlsym(h, #name), reinterpret_cast<void *>(loader.name)) << #name;
    // The table expands to one check per entry, so an operation added to it is covered without a
    // change here.
    CALVEX_CAM_OPS(CHECK_CAM, CHECK_EXACT)
#undef CHECK_CAM
#undef CHECK_EXACT
    dlclose(h);
}

TEST(WXLibLoader, BindsWhateverPrefixTheLibraryReports)
{
    struct Case {
        const char *variant;
        std::string prefix;
    };
    const Case cases[] = {
        {"cam_zorblax", "Zorblax"},
        {"cam_long_prefix", std::string(300, 'Q')}, // far beyond a fixed name buffer
    };
    // The network library is the real one in both cases, so only the camera prefix varies. With
    // 300 letters, "_get_Size" makes a symbol name of 309 characters.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        // Declared before the loader, so it is destroyed after it and the links exist for the
        // loader's whole life.
        LibDir dir(fakeLib(c.variant, "libcalvexcam.so"), kRealNam);
        WXLibLoader loader;
        ASSERT_TRUE(loader.initLoader(dir.dir())) << loadError(loader);
        EXPECT_EQ(&loader, g_lib);
        EXPECT_EQ(c.prefix, loader.camPrefix());
        EXPECT_TRUE(loader.missingExports().empty());
        expectCameraEntriesBound(loader, dir.cam(), c.prefix);
    }
}

TEST(WXLibLoader, MissingExportIsBoundToANotImplementedStub)
{
    LibDir dir(fakeLib("cam_no_focus", "libcalvexcam.so"), kRealNam);
    WXLibLoader loader;
    // The capture must start before initLoader, because the missing export is reported while
    // binding.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loader.initLoader(dir.dir()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::vector<std::string>{"Zorblax_get_FocusMotor"}, loader.missingExports());
    // One newline means one line of output for the one missing export.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    EXPECT_NE(std::string::npos, err.find("Zorblax_get_FocusMotor"));

    // Marker values in the first word and the last field show that the stub writes nothing through
    // the pointer.
    FocusMotor motor;
    motor.word[0] = 11;
    motor.last = 22;
    ASSERT_NE(loader.Calvexcam_get_FocusMotor, nullptr);
    // 0x80004001 is E_NOTIMPL; the cast makes it the negative value that a signed HRESULT holds.
    EXPECT_EQ(HRESULT(0x80004001u), loader.Calvexcam_get_FocusMotor(nullptr, &motor));
    EXPECT_EQ(11, motor.word[0]);
    EXPECT_EQ(22, motor.last);
    // One missing name must not keep the other entries from being bound.
    EXPECT_NE(reinterpret_cast<void *>(loader.Calvexcam_get_Size), nullptr);
}

TEST(WXLibLoader, EveryMissingExportAnswersNotImplementedAndLeavesOutputsAlone)
{
    LibDir dir(fakeLib("cam_prefix_only", "libcalvexcam.so"),
               fakeLib("nam_prefix_only", "libcalvexnam.so"));
    WXLibLoader loader;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(loader.initLoader(dir.dir()));
    // The text is dropped, but the call is needed to end the capture.
    testing::internal::GetCapturedStderr();
    // Both libraries offer nothing beyond their prefix, so the number of missing names must equal
    // the whole table, unprefixed names included.
    EXPECT_EQ(WXLibLoader::exportNames("Zorblax", "Zorblanam").size(),
              loader.missingExports().size());

    const HRESULT notImpl = HRESULT(0x80004001u);
    int w = 7, h = 9;
    WexocamDeviceV2 devices[128];
    // The answer depends on the return type: null for handles and strings, zero for the device
    // count, E_NOTIMPL for HRESULT. The markers 7 and 9 in w and h must survive.
    EXPECT_EQ(nullptr, loader.Calvexcam_Open("x"));
    EXPECT_EQ(0u, loader.DllEnumCamera(devices));
    EXPECT_EQ(notImpl, loader.Calvexcam_get_Size(nullptr, &w, &h));
    EXPECT_EQ(7, w);
    EXPECT_EQ(9, h);
    EXPECT_EQ(notImpl, loader.Calvexcam_get_FanMaxSpeed(nullptr));
    EXPECT_EQ(nullptr, loader.Calvexcam_get_PixelFormatName(0));
    EXPECT_EQ(notImpl, loader.DllputPrivateFlag(1, 1));
    // With no return value to compare, the check is that these calls come back at all.
    loader.Calvexcam_Close(nullptr);
    loader.Calvexcam_HotPlug(nullptr, nullptr);

    WexonamDevice nd[2];
    WexonamResolution res;
    // The network stubs report failure as -1 and not as an HRESULT; counts are 0 and handles null.
    EXPECT_EQ(0, loader.Nam_Enum(nd, 2));
    EXPECT_EQ(0, loader.Nam_get_Resolution(nd, &res));
    EXPECT_EQ(nullptr, loader.Nam_Open(nd));
    EXPECT_EQ(-1, loader.Nam_Init(nullptr, nullptr));
    EXPECT_EQ(-1, loader.Nam_get_Size(nullptr, &w, &h));
    EXPECT_EQ(7, w);
    EXPECT_EQ(nullptr, loader.Nam_OpenVideo(8, 8, 25, 0, 0, "/tmp/x.ser", 0));
    // A library without the frame count: the recorder then tells the frames it wrote.
    EXPECT_EQ(-1, loader.Nam_VideoFrames(nullptr));
    EXPECT_EQ(nullptr, loader.MJPGDecoderOpen(8, 8));
    loader.Nam_Fini();
    loader.MJPGDecoderClose(nullptr);
}

TEST(WXLibLoader, UnusableLibrariesFailTheBinding)
{
    struct Case {
        const char *what;
        std::string cam, nam;
        bool namTried;
    };
    // The camera library is bound first and the network library is tried only after that succeeds,
    // so namTried is true just where the camera library is the real one.
    const Case cases[] = {
        {"no libraries", "", "", false},
        {"camera library only", kRealCam, "", true},
        {"network library only", "", kRealNam, false},
        {"camera library without DllPrefix", fakeLib("cam_no_prefix", "libcalvexcam.so"), kRealNam,
         false},
        {"camera DllPrefix returns null", fakeLib("cam_null_prefix", "libcalvexcam.so"), kRealNam,
         false},
        {"network library without DllPrefix", kRealCam, fakeLib("nam_no_prefix", "libcalvexnam.so"),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LibDir dir(c.cam, c.nam);
        WXLibLoader loader;
        // Loaders of successive rounds may sit at the same stack address, so a pointer left from
        // an earlier one could satisfy the check below. Clearing it proves that this initLoader
        // call set it, even though it fails.
        g_lib = nullptr;
        EXPECT_FALSE(loader.initLoader(dir.dir()));
        EXPECT_EQ(&loader, g_lib);
        // A non-null namLib marks an attempt, not a success: in "camera library only" it is set
        // although there is no network file to load.
        EXPECT_EQ(c.namTried, loader.namLib != nullptr);
    }
}

} // namespace
