// The network camera over the fake network library: opening, the parameter block from the
// enumeration record, frames (BGR to RGB, sizes changed underneath), the resolution change,
// camera-side recording, the white-balance ROI and storing the settings.

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/settings_access.h"
#include "tests/support/app/nam_camera_fixture.h"

namespace calvex::test
{
namespace
{

using NAccess = WxNCameraTestAccess;

// Picks the id out of each get_Para entry, in call order and with repeats kept, so two lists can
// be compared directly. The id is the whole argument text, as a read is logged without its value.
std::vector<std::string> paraReads(const std::vector<FakeNamCall> &calls)
{
    std::vector<std::string> ids;
    for (const FakeNamCall &c : calls)
        if (c.op == "get_Para")
            ids.push_back(c.args);
    return ids;
}

// The 24 ids read while the camera opens, in that order. The last two are the flips;
// CurrentValuesComeFromTheCamera replaces them by position, so an id inserted before them means
// changing its indexes 22 and 23.
const std::vector<std::string> kBlockReads = {"39", "11", "3",  "1",  "2",   "4",  "5",  "19",
                                              "20", "21", "7",  "8",  "9",   "6",  "10", "17",
                                              "18", "22", "12", "14", "128", "13", "36", "37"};

using NamCamera = NamCameraFixture;

TEST_F(NamCamera, OpenCallOrder)
{
    makeCamera();
    nam.ClearCalls();
    ASSERT_EQ(0, cam->openDevice());
    // Builds 29 entries: Open, 24 reads and four calls around the stream start. The reads come
    // before the stream is started, and the size is asked both before and after the start.
    std::vector<std::string> expected = {"Open"};
    expected.insert(expected.end(), kBlockReads.size(), "get_Para");
    expected.insert(expected.end(),
                    {"get_Size", "StartPullModeWithCallback", "get_Resolution", "get_Size"});
    EXPECT_EQ(expected, nam.ops());
    EXPECT_EQ(kBlockReads, paraReads(nam.calls()));
    EXPECT_EQ("Open(n1)", nam.log().front());
    EXPECT_TRUE(cam->isOpen());
    EXPECT_EQ(2, cam->camType());
    EXPECT_EQ("ids_video[NetCam A]", cam->displayName().toStdString());
    EXPECT_EQ(642, cam->header().biWidth);
    EXPECT_EQ(480, cam->header().biHeight);
    // 642 pixels take 1926 bytes, rounded up to 1928 per row; times 480 rows that is 925440.
    EXPECT_EQ(1928u * 480u, cam->header().biSizeImage) << "rows padded to 4 bytes";
    EXPECT_EQ((QList<QSize>{QSize(642, 480)}), cam->resList());
    EXPECT_TRUE(events.empty());
}

TEST_F(NamCamera, OpenFailures)
{
    makeCamera();
    nam.Script("Open", 1);
    nam.ClearCalls();
    // openDevice passes the library's own result on, and 0 means open. After a refused Open it
    // makes no further call, not even a Close.
    EXPECT_EQ(1, cam->openDevice());
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ((std::vector<std::string>{"Open"}), nam.ops());
    EXPECT_TRUE(events.empty());

    // The stream does not start: its result, and an error event carrying 0.
    nam.Script("Open", 0);
    nam.Script("StartPullModeWithCallback", -7);
    EXPECT_EQ(-7, cam->openDevice());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), events);
    // The events are not wired: a frame event changes nothing.
    fire(4);
    EXPECT_EQ(0, live->presented);
}

// The checks at the end cover the whole list of calls: neither the slots, the rectangle, the
// events nor the stored settings lead to a library call or a panel event.
TEST_F(NamCamera, ClosedCameraMakesNoCall)
{
    makeCamera();
    nam.ClearCalls();
    call("onExpTimeValueChanged", Q_ARG(int, 100));
    call("onHueValueChanged", Q_ARG(int, 3));
    call("onLightFrequencyClicked", Q_ARG(int, 1), Q_ARG(bool, true));
    call("onVFlipClicked", Q_ARG(bool, true));
    call("onRecordVideoClicked", Q_ARG(bool, true));
    call("onCurPreviewResIndexChanged", Q_ARG(int, 1));
    call("onMiscDftClicked");
    cam->onAuxRectChanged(QRect(0, 0, 10, 10), eAuxWB);
    // Handed to the camera directly, because StartPullModeWithCallback is what gives the library
    // its callback, and no stream has been started yet.
    NAccess::event(*cam, 4, 0);
    NAccess::event(*cam, 128, 0);
    EXPECT_EQ(nullptr, NAccess::loadParamsCfg(*cam));
    EXPECT_TRUE(nam.ops().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(cam->isWBSupp());
    // What only touches the object still works while closed.
    cam->enableQuickSave(true);
    EXPECT_TRUE(WxCameraTestAccess::quickSaveArmed(*cam));
}

// ---- Parameter block ----

TEST_F(NamCamera, AllDescriptorsDisabled)
{
    for (WexonamRange &r : device.range)
        r.disabled = 1;
    openCamera();
    const CameraParam &p = cam->currentParams();
    std::vector<int> offered;
    for (int i = 0; i < CameraParam::kCount; ++i)
        if (p[i].supported)
            offered.push_back(i);
    // These three records are offered although no descriptor is left, so they do not depend on the
    // descriptors.
    EXPECT_EQ((std::vector<int>{6, 24, 25}), offered);
    EXPECT_FALSE(cam->isWBSupp());
    // The fixed records.
    EXPECT_EQ(1, p[24].max);
    // Ranges are filled in even for records that are not offered, such as 26 and 28, so a range
    // alone does not tell whether the camera has the parameter.
    EXPECT_EQ(1, p[26].max);
    EXPECT_EQ(1, p[28].max);
    EXPECT_EQ(1, p[30].max);
    EXPECT_EQ(1, p[32].max);
    EXPECT_EQ(1, p[33].min);
    EXPECT_EQ(65534, p[33].max);
    // Descriptor 10 has the default 10 * (10 + 1) = 110 and feeds record 2. The replacement by 1
    // needs the descriptor to be offered, as DescriptorMap checks.
    EXPECT_EQ(110, cam->defaultParams()[2].value) << "auto exposure not offered: not set to 1";
}

TEST_F(NamCamera, DescriptorMap)
{
    // Pairs of descriptor index and block record. Descriptors 14 and 15 have no pair, and the loop
    // below insists on that.
    const std::pair<int, int> map[] = {{0, 5},   {1, 7},   {2, 3},   {3, 8},   {4, 9},
                                       {5, 18},  {6, 19},  {7, 16},  {8, 20},  {9, 17},
                                       {10, 2},  {11, 10}, {12, 27}, {13, 21}, {16, 4},
                                       {17, 14}, {18, 11}, {19, 12}, {20, 13}, {21, 15}};
    const WexonamDevice base = device;
    for (int k = 0; k < WEXONAM_RANGE_COUNT; ++k) {
        device = base;
        for (WexonamRange &r : device.range)
            r.disabled = 1;
        // The one descriptor left on gets numbers of its own: minimum, maximum and default differ
        // for every k, so a mix-up between two descriptors or two fields shows. For k = 3, record
        // 8 must hold -6, 1003 and 53.
        device.range[k] = {0, -3 - k, 1000 + k, 50 + k};
        makeCamera();
        nam.ClearCalls();
        ASSERT_EQ(0, cam->openDevice()) << k;
        const CameraParam &d = cam->defaultParams();
        int record = -1;
        for (const auto &m : map)
            if (m.first == k)
                record = m.second;
        for (const auto &m : map) {
            const int r = m.second;
            if (r == record)
                continue;
            EXPECT_FALSE(d[r].supported) << "descriptor " << k << " record " << r;
        }
        if (record < 0) {
            EXPECT_TRUE(k == 14 || k == 15) << k;
            cam->closeDevice();
            continue;
        }
        EXPECT_TRUE(d[record].supported) << k;
        EXPECT_EQ(-3 - k, d[record].min) << k;
        EXPECT_EQ(1000 + k, d[record].max) << k;
        // Record 2 becomes 1 once auto exposure is offered.
        EXPECT_EQ(record == 2 ? 1 : 50 + k, d[record].value) << k;
        cam->closeDevice();
    }
}

TEST_F(NamCamera, MonochromeOfferedFlag)
{
    // The flags choose which descriptors decide: with 0x40 it is 18, 19 or 20, otherwise with 0x20
    // it is 11, and with neither it is 3 or 4. One offered descriptor of the group is enough. The
    // 0x60 case shows that 0x40 wins over 0x20, since 11 alone does not count there.
    struct Case {
        uint32_t flags;
        std::vector<int> enabled;
        bool offered;
    } cases[] = {
        {0x40, {18}, true},  {0x40, {19}, true},   {0x40, {20}, true},    {0x40, {11, 3, 4}, false},
        {0x60, {11}, false}, {0x20, {11}, true},   {0x20, {3, 4}, false}, {0, {3}, true},
        {0, {4}, true},      {0, {11, 18}, false},
    };
    const WexonamDevice base = device;
    for (const Case &c : cases) {
        device = base;
        device.flags = c.flags;
        for (WexonamRange &r : device.range)
            r.disabled = 1;
        for (int k : c.enabled)
            device.range[k].disabled = 0;
        makeCamera();
        ASSERT_EQ(0, cam->openDevice());
        EXPECT_EQ(c.offered, cam->currentParams()[28].supported) << std::hex << c.flags;
        EXPECT_EQ(c.offered, cam->isWBSupp()) << std::hex << c.flags;
        cam->closeDevice();
    }
}

TEST_F(NamCamera, CurrentValuesComeFromTheCamera)
{
    nam.SetResolutions(2, std::vector<int>{642, 1284}.data(), std::vector<int>{480, 960}.data());
    // Parameter 39 is the resolution index. With the two sizes set above, 1 is a valid index, and
    // it lands in both record 0 and record 1.
    nam.SetPara(39, 1);
    nam.SetPara(1, 5555);
    nam.SetPara(36, 1);
    nam.SetPara(128, 1);
    device.vflipAlt = 1;
    device.hflipAlt = 7;
    nam.SetPara(129, 1);
    nam.SetPara(130, 1);
    makeCamera();
    nam.ClearCalls();
    ASSERT_EQ(0, cam->openDevice());
    std::vector<std::string> reads = kBlockReads;
    reads[22] = "129";
    reads[23] = "130";
    EXPECT_EQ(reads, paraReads(nam.calls())) << "the alternative flip ids";
    const CameraParam &p = cam->currentParams();
    EXPECT_EQ(1, p[0].value);
    EXPECT_EQ(1, p[1].value);
    EXPECT_EQ(5555, p[5].value);
    EXPECT_EQ(10000, cam->defaultParams()[5].value) << "the default stays the record's";
    EXPECT_EQ(1, p[26].value);
    EXPECT_EQ(1, p[27].value);
    EXPECT_EQ(1, p[28].value);
    EXPECT_EQ(2, cam->resList().size());
}

// ---- Frames ----

// The colour of pixel x of row y of a padded RGB888 frame.
QRgb pixel(const QByteArray &frame, int w, int x, int y)
{
    // Rows are padded to a multiple of 4 bytes: for w = 642, (15408 + 31) / 32 gives 482 words of
    // 4 bytes, so row y starts at 1928 * y and not at 1926 * y.
    const auto *p =
        reinterpret_cast<const uchar *>(frame.constData()) + ((24 * w + 31) / 32) * 4 * y + 3 * x;
    return qRgb(p[0], p[1], p[2]);
}

TEST_F(NamCamera, FramesAreSwappedRowByRow)
{
    openCamera();
    fire(4);
    ASSERT_EQ(1, live->presented);
    ASSERT_EQ(642, live->lastW);
    ASSERT_EQ(480, live->lastH);
    // Width 642 pads each row by 2 bytes: a swap over the whole buffer would shift every row
    // after the first.
    for (int y : {0, 1, 2, 3, 240, 479}) {
        // The fake's picture is red in the left half and green in the right: with 321 columns
        // each, 320 is the last red one and 321 the first green. Pixels left in BGR order would
        // turn the red into blue.
        for (int x : {0, 1, 320, 640 / 2}) {
            EXPECT_EQ(qRgb(255, 0, 0), pixel(live->last, 642, x, y)) << x << "," << y;
        }
        for (int x : {321, 500, 641})
            EXPECT_EQ(qRgb(0, 255, 0), pixel(live->last, 642, x, y)) << x << "," << y;
    }
    EXPECT_EQ(1, WxCameraTestAccess::libFrameCount(*cam));
    // One size query and one pull per frame. The query has to come first, because the pull depends
    // on its answer.
    EXPECT_EQ((std::vector<std::string>{"get_Size", "PullImage"}), nam.ops());
}

TEST_F(NamCamera, PaddingOfATinyFrameStaysAlone)
{
    nam.SetFrameSize(3, 1);
    openCamera();
    fire(4);
    ASSERT_EQ(1, live->presented);
    // Three pixels take 9 bytes and the row is padded to 12, so a swap that runs one pixel too far
    // would reach into the padding.
    ASSERT_EQ(12, live->last.size());
    const auto *b = reinterpret_cast<const uchar *>(live->last.constData());
    EXPECT_EQ(255, b[0]) << "red left";
    EXPECT_EQ(0, b[2]);
    EXPECT_EQ(0, b[3]);
    EXPECT_EQ(255, b[4]) << "green right";
    for (int i = 9; i < 12; ++i)
        EXPECT_EQ(0xEE, b[i]) << "padding byte " << i;
}

TEST_F(NamCamera, SizeChangedUnderneathNeverOverrunsTheBuffer)
{
    openCamera();
    QSignalSpy shown(cam.get(), &WxCamera::imageCaptured);
    // Larger and smaller frames without any announcement, then the stream's own size again.
    nam.SetFrameSize(1284, 960);
    fire(4);
    fire(4);
    nam.SetFrameSize(320, 240);
    fire(4);
    // None of the three frames of another size is shown, yet the stream goes on: the next frame of
    // the size known from opening is presented normally.
    EXPECT_EQ(0, live->presented);
    nam.SetFrameSize(642, 480);
    fire(4);
    EXPECT_EQ(1, live->presented);
    // Every pull was of the size the last query answered, so it went into a buffer of that
    // size.
    int pulls = 0;
    for (const FakeNamCall &c : nam.calls()) {
        if (c.op != "PullImage")
            continue;
        ++pulls;
        // The fake logs a pull as the size pulled, then ";queried " and the size last asked for.
        // The separator has 9 characters, so semi + 9 is where the second size starts.
        const size_t semi = c.args.find(";queried ");
        ASSERT_NE(std::string::npos, semi);
        EXPECT_EQ(c.args.substr(0, semi), c.args.substr(semi + 9));
    }
    // Four frame events, four pulls: a frame that will not be shown is pulled nevertheless. The
    // frame count below rises for the presented one alone.
    EXPECT_EQ(4, pulls);
    EXPECT_EQ(1, WxCameraTestAccess::libFrameCount(*cam));

    // A pull answering another size than the query is dropped too.
    nam.SetPullSize(640, 480);
    fire(4);
    EXPECT_EQ(1, live->presented);
    nam.SetPullSize(0, 0);
    nam.Script("PullImage", -1);
    fire(4);
    EXPECT_EQ(1, live->presented);
}

TEST_F(NamCamera, FrameRoad)
{
    openCamera();
    QSignalSpy snaps(cam.get(), &WxCamera::imageCaptured);
    call("onCaptureImageClicked", Q_ARG(bool, true));
    WxCameraTestAccess::frameClock(*cam).start();
    fire(4);
    ASSERT_EQ(1, snaps.count());
    const QImage img = snaps[0][0].value<QImage>();
    EXPECT_EQ(QSize(642, 480), img.size());
    EXPECT_EQ(qRgb(255, 0, 0), img.pixel(0, 479));
    EXPECT_EQ(qRgb(0, 255, 0), img.pixel(641, 479));
    fire(4);
    EXPECT_EQ(1, snaps.count()) << "one snap per request";
    EXPECT_EQ(2, WxCameraTestAccess::libFrameCount(*cam));
    EXPECT_EQ(WxCameraTestAccess::libFrameRate(*cam), WxCameraTestAccess::measuredFrameRate(*cam));
    EXPECT_EQ(nullptr, cam->dfcObject());
}

TEST_F(NamCamera, StreamedFramesArriveFromTheLibraryThread)
{
    openCamera();
    nam.SetStreaming(1);
    ASSERT_TRUE(waitFor([&] { return live->presented >= 3; }));
    for (const FakeNamCall &c : nam.calls()) {
        if (c.op == "PullImage") {
            // The test body runs on the GUI thread, so this demands that every logged pull
            // happened here, although the frame notice starts on another thread.
            EXPECT_EQ(static_cast<unsigned long>(pthread_self()), c.thread)
                << "pulled on the GUI thread";
        }
    }
}

// ---- Events ----

TEST_F(NamCamera, ParameterReports)
{
    // A report is event 3 with a parameter id. The camera answers by reading that parameter and
    // sending the value to the panel under the event number that belongs to the id.
    openCamera();
    nam.SetPara(1, 777);
    nam.SetPara(2, 33);
    // While a slider is held, reports are dropped and not queued: the single event after the
    // release comes from the report fired then.
    call("onSliderPressed");
    fire(3, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(nam.ops().empty()) << "nothing asked while a slider is dragged";
    call("onSliderReleased");
    fire(3, 1);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{12, 777}}), events);
    EXPECT_EQ(777, cam->currentParams()[5].value);
    events.clear();
    fire(3, 2);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{11, 33}}), events);
    EXPECT_NE(33, cam->currentParams()[7].value) << "only the exposure time is kept";
    events.clear();
    nam.ClearCalls();
    // Ids without an entry in the mirror table are ignored before the library is asked. Some, such
    // as 36, 39 and 128, are read at opening all the same.
    for (unsigned id : {0u, 15u, 16u, 23u, 36u, 39u, 128u, 999u})
        fire(3, id);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(nam.ops().empty());
    // The whole table of mirrored ids.
    const std::pair<unsigned, int> table[] = {
        {3, 6},   {4, 17},  {5, 16},  {6, 24}, {7, 21},  {8, 22},  {9, 25},  {10, 23}, {11, 5},
        {12, 14}, {13, 30}, {14, 29}, {17, 7}, {18, 31}, {19, 18}, {20, 19}, {21, 20}, {22, 32},
    };
    // Ids 1 and 2 were checked above. Each value is the id plus 100, so a read of the wrong id
    // shows: id 3 must arrive as event 6 with 103.
    for (const auto &row : table) {
        nam.SetPara(row.first, int(row.first) + 100);
        events.clear();
        fire(3, row.first);
        EXPECT_EQ((std::vector<std::pair<int, int>>{{row.second, int(row.first) + 100}}), events)
            << row.first;
    }
}

TEST_F(NamCamera, ErrorAndOtherEvents)
{
    openCamera();
    fire(128);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}}), events);
    events.clear();
    for (unsigned e : {0u, 1u, 2u, 5u, 127u})
        fire(e, 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(0, live->presented);
}

// ---- Resolution change ----

TEST_F(NamCamera, ResolutionChange)
{
    nam.SetResolutions(2, std::vector<int>{642, 1284}.data(), std::vector<int>{480, 960}.data());
    openCamera();
    nam.SetPara(32, 10);
    call("onCurPreviewResIndexChanged", Q_ARG(int, 0));
    EXPECT_TRUE(nam.ops().empty()) << "the current index";
    call("onCurPreviewResIndexChanged", Q_ARG(int, -1));
    EXPECT_TRUE(nam.ops().empty());

    QSignalSpy rects(cam.get(), &WxCamera::auxRectChanged);
    call("onCurPreviewResIndexChanged", Q_ARG(int, 1));
    // The new index is put while the old handle is still open; then the camera is closed, opened
    // again and its stream restarted. The last call sets parameter 128 to 0, and event 28 with 0
    // goes to the panel.
    EXPECT_EQ((std::vector<std::string>{"put_Para", "Close", "Open", "get_Size",
                                        "StartPullModeWithCallback", "get_Size", "get_Para",
                                        "get_Para", "get_Para", "get_Para", "put_Para"}),
              nam.ops());
    EXPECT_EQ("put_Para(39,1)", nam.log().front());
    EXPECT_EQ("put_Para(128,0)", nam.log().back());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{28, 0}}), events);
    EXPECT_EQ(1, rects.count());
    EXPECT_EQ(1, cam->currentParams()[0].value);
    EXPECT_EQ(1, cam->currentParams()[1].value);
    EXPECT_EQ(1284, cam->header().biWidth);
    EXPECT_EQ(960, cam->header().biHeight);
    fire(4);
    ASSERT_EQ(1, live->presented) << "frames of the new size reach the view";
    EXPECT_EQ(1284, live->lastW);

    // The camera does not come back: it stays closed, and its slots do nothing.
    nam.Script("Open", 1);
    nam.ClearCalls();
    events.clear();
    call("onCurPreviewResIndexChanged", Q_ARG(int, 0));
    EXPECT_FALSE(cam->isOpen());
    EXPECT_EQ((std::vector<std::string>{"put_Para", "Close", "Open"}), nam.ops());
    EXPECT_TRUE(events.empty());
    call("onHueValueChanged", Q_ARG(int, 4));
    EXPECT_EQ(3u, nam.ops().size());
}

TEST_F(NamCamera, ClosingEndsLiveProcessing)
{
    // An engine left running would call back into a camera that is gone.
    identityStrings({"ids_edf"});
    nam.SetResolutions(2, std::vector<int>{642, 1284}.data(), std::vector<int>{480, 960}.data());
    openCamera();
    cam->doProcess(eAdvEdf);
    ASSERT_TRUE(cam->isProcessing());
    fire(4);
    // The change runs through a close and a reopening, which is why it ends the processing
    // although the camera comes out open.
    call("onCurPreviewResIndexChanged", Q_ARG(int, 1));
    EXPECT_FALSE(cam->isProcessing()) << "frames of the new size never reach the old engine";
    EXPECT_TRUE(cam->isOpen());
    cam->doProcess(eAdvEdf);
    ASSERT_TRUE(cam->isProcessing());
    cam->closeDevice();
    EXPECT_FALSE(cam->isProcessing());
}

// ---- Recording ----

TEST_F(NamCamera, RecordingInsideTheLibrary)
{
    openCamera();
    QSignalSpy started(cam.get(), &WxCamera::startedRecVideo);
    QSignalSpy stopped(cam.get(), &WxCamera::stopedRecVideo);
    call("onRecordVideoClicked", Q_ARG(bool, true));
    ASSERT_EQ(1, started.count());
    EXPECT_EQ(0, started[0][0].toInt());
    const std::vector<std::string> rec = nam.log({"Record"});
    ASSERT_EQ(1u, rec.size());
    // Takes the path out of "Record(path)": 7 characters before it and the closing bracket after
    // it, 8 in all.
    const std::string path = rec[0].substr(7, rec[0].size() - 8);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{37, 0}}), events);
    EXPECT_TRUE(WxCameraTestAccess::recording(*cam));
    EXPECT_TRUE(nam.log({"OpenVideo", "WriteVideo"}).empty()) << "no application writer";

    // The library writes while frames stream; the frames do not pass the writer.
    nam.SetStreaming(1);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(waitFor([&] { return file.exists() && file.size() > 0 && live->presented > 0; }));
    EXPECT_TRUE(nam.log({"WriteVideo"}).empty());

    // The slot works as a toggle: the same argument true stops the recording that runs. A null
    // path is how the library is told to stop.
    call("onRecordVideoClicked", Q_ARG(bool, true));
    EXPECT_EQ("Record(null)", nam.log({"Record"}).back());
    ASSERT_EQ(1, stopped.count());
    EXPECT_EQ(path, stopped[0][1].toString().toStdString());
    EXPECT_FALSE(WxCameraTestAccess::recording(*cam));

    // Closing stops a recording.
    call("onRecordVideoClicked", Q_ARG(bool, true));
    ASSERT_EQ(2, started.count());
    nam.ClearCalls();
    cam->closeDevice();
    // The order matters: the recording is ended while the handle is still valid, then the camera
    // is closed. The stop signal comes as it does for a manual stop.
    EXPECT_EQ((std::vector<std::string>{"Record(null)", "Close"}), nam.log({"Record", "Close"}));
    EXPECT_EQ(2, stopped.count());
}

// A camera-side recording whose file certainly holds no frame goes at the stop, and the stop
// says so, as for the other kinds: an empty file, a SER file of its header alone, an MP4 file
// whose boxes hold no media. The file's size decides, not what its header says: a SER writer
// counts its frames at the close, an MP4 writer may leave the mdat size a placeholder while the
// media follows. One that holds frames, of a kind not known or that does not read as whole
// boxes, stays; a link is never removed.
TEST_F(NamCamera, ARecordingWhoseFileHoldsNoFrameIsRemoved)
{
    g_ml->insert("ids_recordremoved", "removed %s", false);
    // Builds an MP4 box: a big-endian 32-bit length that counts its own 8 header bytes, the
    // four-letter type and the payload. An empty mdat has length 8, one holding "frame" 13.
    const auto box = [](const char *type, const QByteArray &payload) {
        const quint32 n = quint32(8 + payload.size());
        QByteArray b;
        for (int shift : {24, 16, 8, 0})
            b.append(char(n >> shift));
        return b + type + payload;
    };
    const auto le32 = [](QByteArray &b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    // A header of 4 x 2 RGB frames (24 bytes each), counting none.
    QByteArray ser("LUCAM-RECORDER");
    // Pads the 14-character file id to the 178 bytes of a SER header. The fields are zero until
    // set below, and the frame count at offset 38 stays zero in this variant.
    ser.append(QByteArray(178 - ser.size(), '\0'));
    le32(ser, 18, 100);
    le32(ser, 26, 4);
    le32(ser, 30, 2);
    le32(ser, 34, 8);
    QByteArray serOne = ser;
    le32(serOne, 38, 1);
    // Each frame is 4 * 2 * 3 = 24 bytes. With the header the file has 418 bytes, so its size
    // proves frames that the count denies.
    const QByteArray tenFrames(10 * 24, 'x');
    const QByteArray ftyp = box("ftyp", "isom\0\0\0\0isom");
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')));
    // Media as an encoder writes it: length-prefixed units, here one of 800 bytes and zeros.
    QByteArray media(200 * 1024, '\0');
    media.replace(0, 8, QByteArray("\0\0\x03\x20\x65\x88\x84\0", 8));
    const QByteArray mdatPlaceholder("\0\0\0\x08mdat", 8);
    // A length of 1 means that a 64-bit length follows the type. Here that is 16, the header
    // alone, so by its own word the box is empty.
    const QByteArray mdatLargePlaceholder("\0\0\0\x01mdat\0\0\0\0\0\0\0\x10", 16);
    QByteArray moovPastTheEnd = moov;
    // Raises the low length byte from 116 to 156, with no carry, so the box claims 40 bytes more
    // than the file has.
    moovPastTheEnd[3] = char(quint8(moovPastTheEnd[3]) + 40);
    QByteArray shortBox = box("free", {});
    shortBox[3] = 4;
    struct Case {
        const char *what;
        QByteArray content; // appended to the file the library made
        bool link;          // the name is a link to a file elsewhere
        bool removed;
    } cases[] = {
        {"an empty file", {}, false, true},
        {"a SER file counting none", ser, false, true},
        {"a SER file counting one", serOne + QByteArray(30, 'x'), false, false},
        {"a SER file counting none (yet) with ten frames", ser + tenFrames, false, false},
        {"a SER file counting none with part of a frame", ser + "xyz", false, false},
        {"a SER header alone that counts one", serOne, false, true},
        {"an MP4 without media", ftyp + moov, false, true},
        {"an MP4 with an empty mdat", ftyp + box("mdat", {}) + moov, false, true},
        {"an MP4 with an empty mdat last", ftyp + moov + box("mdat", {}), false, true},
        {"an MP4 with an empty 64-bit mdat last", ftyp + moov + mdatLargePlaceholder, false, true},
        {"an MP4 with media", ftyp + box("mdat", "frame") + moov, false, false},
        {"an MP4 of fragments", ftyp + moov + box("moof", "x"), false, false},
        {"an mdat of size 8 with media after it", ftyp + mdatPlaceholder + media, false, false},
        {"an mdat of 64-bit size 16 with media after it", ftyp + mdatLargePlaceholder + media,
         false, false},
        {"an MP4 whose mdat runs to the end with media",
         ftyp + moov + QByteArray("\0\0\0\0mdat", 8) + media, false, false},
        {"an MP4 with a box of a kind not known", ftyp + moov + box("abcd", "x"), false, false},
        {"an MP4 whose last box runs past the end", ftyp + moovPastTheEnd, false, false},
        {"an MP4 cut inside a box header", ftyp + moov + QByteArray("\0\0\0", 3), false, false},
        {"an MP4 with a box shorter than its header", ftyp + shortBox, false, false},
        {"a file of another kind", "frame 1\n", false, false},
        {"an empty file named by a link", {}, true, false}};
    openCamera();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy stopped(cam.get(), &WxCamera::stopedRecVideo);
        nam.ClearCalls();
        const QString target = dir.file("elsewhere.mp4");
        // Needed because QFile::rename refuses to overwrite an existing target.
        QFile::remove(target);
        call("onRecordVideoClicked", Q_ARG(bool, true));
        ASSERT_TRUE(WxCameraTestAccess::recording(*cam));
        const std::string logged = nam.log({"Record"}).at(0);
        const QString path = QString::fromStdString(logged.substr(7, logged.size() - 8));
        if (c.link) {
            // The library's file is moved away and a link takes its name, so the append below goes
            // through the link into the target.
            ASSERT_TRUE(QFile::rename(path, target));
            ASSERT_TRUE(QFile::link(target, path));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(c.content.size(), file.write(c.content));
        file.close();
        call("onRecordVideoClicked", Q_ARG(bool, true));
        ASSERT_EQ(1, stopped.count());
        EXPECT_EQ(0, stopped[0][0].toInt());
        EXPECT_EQ((c.removed ? "removed " + QDir::toNativeSeparators(path) : path).toStdString(),
                  stopped[0][1].toString().toStdString());
        // exists() follows a link and would be false for a dangling one; isSymLink() makes sure
        // that a link left behind still counts.
        EXPECT_EQ(!c.removed, QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        if (c.link) {
            EXPECT_TRUE(QFileInfo::exists(target)) << "the file the link names stays";
        }
    }
}

// A library that does not start the recording: the user is told it could not start, and no
// recording is said to run or to have been saved.
TEST_F(NamCamera, ARecordingTheLibraryDoesNotStartIsToldSo)
{
    openCamera();
    QSignalSpy started(cam.get(), &WxCamera::startedRecVideo);
    QSignalSpy stopped(cam.get(), &WxCamera::stopedRecVideo);
    nam.Script("Record", -1);
    call("onRecordVideoClicked", Q_ARG(bool, true));
    ASSERT_EQ(1, started.count());
    EXPECT_EQ(1, started[0][0].toInt());
    EXPECT_FALSE(WxCameraTestAccess::recording(*cam));
    // Closing has nothing to stop, as the failed start left no recording state behind.
    cam->closeDevice();
    EXPECT_EQ(0, stopped.count());
}

// ---- White-balance ROI ----

TEST_F(NamCamera, RoiMirroredBothWays)
{
    // The expected rectangle as the camera gets it. A mirrored axis counts from the far edge: x =
    // 640 - 10 - 100 = 530 and y = 480 - 20 - 50 = 410, while the size stays.
    struct Case {
        bool h, v;
        int x, y, w, hgt;
    } cases[] = {
        {false, false, 10, 20, 100, 50},
        {true, false, 530, 20, 100, 50},
        {false, true, 10, 410, 100, 50},
        {true, true, 530, 410, 100, 50},
    };
    nam.SetFrameSize(640, 480);
    openCamera();
    // A QRect built from two corners includes both, so 10 to 109 is 100 wide and 20 to 69 is 50
    // high.
    const QRect drawn(QPoint(10, 20), QPoint(109, 69));
    for (const Case &c : cases) {
        call("onHFlipClicked", Q_ARG(bool, c.h));
        call("onVFlipClicked", Q_ARG(bool, c.v));
        nam.ClearCalls();
        cam->onAuxRectChanged(drawn, eAuxWB);
        EXPECT_EQ((std::vector<std::string>{"put_Para(32," + std::to_string(c.x) + ")",
                                            "put_Para(33," + std::to_string(c.y) + ")",
                                            "put_Para(34," + std::to_string(c.w) + ")",
                                            "put_Para(35," + std::to_string(c.hgt) + ")"}),
                  nam.log({"put_Para"}))
            << c.h << c.v;
        // Read back, the rectangle lands where it was drawn, however often.
        for (int i = 0; i < 3; ++i) {
            // Emptied so that reCalAuxRect has to rebuild it from the camera. Three rounds show
            // that the mirroring does not creep by a pixel per pass.
            NAccess::wbRect(*cam) = QRect();
            cam->reCalAuxRect();
            QRect bb(1, 1, 1, 1), ae(2, 2, 2, 2), wb;
            cam->getRects(bb, ae, wb);
            EXPECT_EQ(drawn, wb) << c.h << c.v;
            EXPECT_EQ(QRect(1, 1, 1, 1), bb);
            EXPECT_EQ(QRect(2, 2, 2, 2), ae);
        }
    }
    // Only the white-balance kind is sent.
    nam.ClearCalls();
    cam->onAuxRectChanged(drawn, eAuxAE);
    cam->onAuxRectChanged(drawn, eAuxBB);
    EXPECT_TRUE(nam.log({"put_Para"}).empty());
    // A flip and the panel's report re-read the rectangle.
    QSignalSpy rects(cam.get(), &WxCamera::auxRectChanged);
    call("onPanelHideStatusChanged", Q_ARG(int, 2));
    call("onPanelHideStatusChanged", Q_ARG(int, 12));
    call("onPanelHideStatusChanged", Q_ARG(int, 1));
    EXPECT_EQ(2, rects.count());
}

TEST_F(NamCamera, RoiDefaultsAndStoredValues)
{
    nam.SetFrameSize(1280, 960);
    openCamera();
    QRect bb, ae, wb;
    cam->getRects(bb, ae, wb);
    // Without stored values the rectangle is the middle of the frame, a quarter of each side: 320
    // by 240, starting at three eighths, 480 and 360.
    EXPECT_EQ(QRect(QPoint(480, 360), QPoint(799, 599)), wb);
    EXPECT_TRUE(nam.log({"put_Para"}).empty());
    cam->closeDevice();

    // Written while closed and taken up at the next opening. Right and bottom are stored as one
    // past the last pixel: 200 gives a last row of 199, and 5000 is limited to the width 1280,
    // which gives 1279.
    cfgWrite("NetCam A", "WBRectLeftP", 100);
    cfgWrite("NetCam A", "WBRectTopP", -5);
    cfgWrite("NetCam A", "WBRectRightP", 5000);
    cfgWrite("NetCam A", "WBRectBottomP", 200);
    ASSERT_EQ(0, cam->openDevice());
    cam->getRects(bb, ae, wb);
    EXPECT_EQ(QRect(QPoint(100, 0), QPoint(1279, 199)), wb) << "clamped to the frame";
    EXPECT_TRUE(cam->isWBROISupp() == false);
    device.flags = 0x800;
    WxNCamera roi(device);
    EXPECT_TRUE(roi.isWBROISupp());
}

// ---- Settings ----

TEST_F(NamCamera, SavingReadsTheCameraAndWritesTheGroup)
{
    openCamera();
    // Changed after the opening, so these numbers can reach the settings just if saving reads the
    // camera again.
    nam.SetPara(1, 4321);
    nam.SetPara(3, 77);
    nam.SetPara(22, 55);
    NAccess::saveParamsCfg(*cam);
    const std::vector<std::string> reads = paraReads(nam.calls());
    // The 24 parameters of the opening without 39, in another order.
    EXPECT_EQ((std::vector<std::string>{"11", "3",  "1",  "2",  "4",  "5",   "19", "20",
                                        "21", "7",  "8",  "9",  "6",  "10",  "17", "18",
                                        "22", "12", "14", "36", "37", "128", "13"}),
              reads);
    EXPECT_EQ(4321, cfgRead("NetCam A", "ExposureTime", 0, 0, 1 << 30));
    EXPECT_EQ(77, cfgRead("NetCam A", "AutoExposureTarget", 0, 0, 1000));
    // Every key of the block, those not read back included.
    EXPECT_EQ(1, cfgRead("NetCam A", "HeatValue", -1, -1, 10));
    EXPECT_EQ(55, cfgRead("NetCam A", "Denoise", -1, -1, 1000));
    // Parameter 39 is not read here, so this value comes from the block the camera keeps.
    EXPECT_EQ(0, cfgRead("NetCam A", "PreviewResolution", -1, -1, 10));
}

TEST_F(NamCamera, GroupIsCutAtACharacterBoundary)
{
    // The group name is limited to 255 bytes. A character that would cross the limit is dropped
    // whole, so the name ends where that character starts: two bytes at 254 would reach 256 and
    // leave 254, while two at 253 end at 255 and stay.
    struct Case {
        size_t at;         // where the multi-byte character starts
        const char *bytes; // the character
        int expect;        // bytes of the group
    } cases[] = {
        {254, "\xC3\xA9", 254},     // two bytes across the cut
        {253, "\xE2\x82\xAC", 253}, // three bytes across the cut
        {254, "\xE2\x82\xAC", 254}, // three bytes, the first one last before the cut
        {253, "\xC3\xA9", 255},     // ends right before the cut
    };
    for (const Case &c : cases) {
        WexonamDevice d = device;
        std::memset(d.name, 'x', sizeof d.name); // fills the field, unterminated
        std::memcpy(d.name + c.at, c.bytes, std::strlen(c.bytes));
        WxNCamera named(d);
        const QByteArray g = NAccess::group(named);
        EXPECT_EQ(c.expect, g.size()) << c.at;
        // fromUtf8 replaces a broken sequence by U+FFFD, so a name cut inside a character would
        // not survive the round trip.
        EXPECT_EQ(g, QString::fromUtf8(g).toUtf8()) << "whole characters only: " << c.at;
        EXPECT_TRUE(named.displayName().endsWith("xx]")) << "the name itself is read bounded";
    }
    WxNCamera plain(device);
    EXPECT_EQ("NetCam A", NAccess::group(plain).toStdString());
}

} // namespace
} // namespace calvex::test
