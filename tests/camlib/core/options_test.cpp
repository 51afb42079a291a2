// The option table, row by row: every code of the public header (and a set of unknown codes)
// has cases for its gate, its range bounds, the unchanged value, streaming refusals, a missing
// pipeline, read-only and write-only directions and null outputs, each with what it must
// leave behind (the value read back, the device call, the log line).

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/options.h"
#include "camlib/core/stream_engine.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/usb/qarvo_auto_focus.h"
#include "tests/support/option_test_camera.h"
#include "tests/support/paths/test_paths.h"

namespace calvex::test
{
namespace
{

using V = OptVariant;
// P sends a row through put_Option, G through get_Option. The coverage test also stores this value
// beside the code, so a code counts as covered only when rows of both kinds exist.
enum Dir { P, G };

// One case of the table. The constructor takes what a case cannot do without, and the chained
// setters return *this so that optional conditions and checks can be added inside the initializer
// list. The text members are bare pointers that the row does not own, so pass string literals,
// which outlive the copies made while the vector is built.
struct Row {
    Row(uint32_t c, Dir d, V v, int32_t val, HRESULT r)
        : code(c), dir(d), variant(v), value(val), result(r)
    {
    }
    // Replaces the whole feature word and does not add to it. A case that needs two bits passes
    // them together, as in f(0x10000800), because a second call would drop the first word.
    Row &f(uint32_t word)
    {
        feature = word;
        return *this;
    }
    // Marks the camera as streaming for the call under test. runRow applies it after the setup
    // function, so a setup works on a stopped camera wherever st() stands in the chain.
    Row &st()
    {
        started = true;
        return *this;
    }
    // Sets the device-ready flag, which decides whether a stored value also goes to the device.
    // Code 85 with value 1 gives S_FALSE and no SetHighFullwell call without it, and S_OK with the
    // call when it is set.
    Row &rd()
    {
        ready = true;
        return *this;
    }
    // Goes to the rig's constructor and so holds before the setup function runs. Do not combine it
    // with a setup that writes through ActivePipeline(), since those dereference the pointer
    // without a check.
    Row &nop()
    {
        pipeline = false;
        return *this;
    }
    // Makes a get row pass a null output pointer; a put row ignores it. Where a gate refuses the
    // code the expected answer is still the gate's: a null read of code 7 is E_NOTIMPL on Mono8
    // and E_POINTER on Full.
    Row &nul()
    {
        nullOut = true;
        return *this;
    }
    // For a get row this is the value the call itself must write. For a put row it is what a
    // following get_Option must return, so on a refused put it proves that the old value survived,
    // as with code 78, which still reads 0 after E_FAIL.
    Row &out(int32_t v)
    {
        checkRead = true;
        read = v;
        return *this;
    }
    // The text must equal a whole recorded entry, arguments included. The check runs after the
    // read-back and searches everything the camera has recorded, so an entry left by the setup or
    // by the read-back would satisfy it as well.
    Row &dev(const char *text)
    {
        device = text;
        return *this;
    }
    // Looks only at entries added to the detail list after the setup, so a device call made while
    // preparing the case does not count against it. Calls made by the read-back do count.
    Row &nodev(const char *text)
    {
        noDevice = text;
        return *this;
    }
    // The log is cleared after the setup, so the line has to come from the call under test or from
    // its read-back.
    Row &logs(const char *text)
    {
        logText = text;
        return *this;
    }
    // A substring test, unlike the device texts: no line logged since the setup may contain this
    // text. A bare function name such as AF_Set_Mode therefore rules out that line with whatever
    // arguments it has.
    Row &nolog(const char *text)
    {
        noLogText = text;
        return *this;
    }
    // There is one slot, so a second prep() replaces the first; cases that need two setups wrap
    // them in a lambda. The lambda must capture nothing, because only then does it convert to this
    // plain function pointer.
    Row &prep(void (*fn)(OptionRig &))
    {
        setup = fn;
        return *this;
    }

    uint32_t code;
    Dir dir;
    V variant;
    // The argument of put_Option. Get rows carry 0 here as a filler that is never passed on,
    // although describe() still prints it.
    int32_t value;
    // Compared for equality and not just for success or failure. This lets a row expect a positive
    // result, such as the 6 bytes of a lens-state write, or a raw -2 from the filter wheel.
    HRESULT result;
    uint32_t feature = 0;
    bool started = false;
    bool ready = false;
    bool pipeline = true;
    bool nullOut = false;
    // A separate flag is needed because 0 and -1 are both legitimate expected readings, so no
    // value of read could mean that there is nothing to check.
    bool checkRead = false;
    int32_t read = 0;
    // For this and the three texts below, null means that the row makes no such check.
    const char *device = nullptr;
    const char *noDevice = nullptr;
    const char *logText = nullptr;
    const char *noLogText = nullptr;
    void (*setup)(OptionRig &) = nullptr;
};

// SF is a success code too. The rows expect it when the value is already in force, and also when a
// value is stored without reaching the device: code 40 with 3 on a camera that is not ready gives
// S_FALSE, yet reads back 3.
constexpr HRESULT OK = S_OK, SF = S_FALSE, NI = E_NOTIMPL, IA = E_INVALIDARG, UX = E_UNEXPECTED,
                  PTR = E_POINTER;
// Base codes of the indexed options. The rows add the index or event type to them: kSeqT + 3
// addresses entry 3, kMotor + 1 addresses motor 1, and kEvt + 0x4002 reaches the device as event
// 16386.
constexpr uint32_t kSeqT = OPT_SEQUENCER_EXPOTIME, kSeqG = OPT_SEQUENCER_EXPOGAIN,
                   kEvt = OPT_EVENT_HARDWARE, kMotor = OPT_MOTOR_POS;

// Searches both of the camera's records, so a row need not know which one holds a given call.
// Entries are compared whole: "SetFocusPos 10" would not be found in "SetFocusPos 100".
bool hasCall(OptionTestCamera &c, const std::string &text)
{
    const auto &d = c.detail;
    const auto &calls = c.calls;
    return std::find(d.begin(), d.end(), text) != d.end() ||
           std::find(calls.begin(), calls.end(), text) != calls.end();
}

// Builds the trace text that identifies a failing row. Code and feature are printed in hex and the
// value in decimal, with std::dec restoring the base because std::hex stays in force on a stream.
// Code 78 with value 7 and feature 0x200 starts with "put 0x4e = 7". The setup function is not
// named, so rows that differ only in their setup share the same text.
std::string describe(const Row &r)
{
    std::ostringstream s;
    s << (r.dir == P ? "put" : "get") << " 0x" << std::hex << r.code << std::dec << " = " << r.value
      << " on " << variantName(r.variant) << " feature 0x" << std::hex << r.feature << std::dec
      << (r.started ? " started" : "") << (r.ready ? " ready" : "")
      << (r.pipeline ? "" : " no-pipeline") << (r.nullOut ? " null-out" : "");
    return s.str();
}

// Setups the rows share.
void noFrameOff(OptionRig &r)
{
    // A fresh rig reads 1 here, so putting 1 would be no change and give S_FALSE. Starting from 0
    // makes the same put a real change with S_OK.
    r.camera->stream().noFrameTimeout = 0;
}
// Clears only the software bit and leaves the external one, so mode 1 is refused with E_NOTIMPL
// for lack of model support and not because triggering as a whole is missing.
void onlyExternal(OptionRig &r)
{
    r.model.entry.model.flag &= ~MODEL_FLAG_TRIGGER_SOFTWARE;
}
// The counterpart for mode 2: software triggering stays available and the external mode is
// refused.
void onlySoftware(OptionRig &r)
{
    r.model.entry.model.flag &= ~MODEL_FLAG_TRIGGER_EXTERNAL;
}
// With both settings at 2, a put of 2 through code 18 has nothing to change and gives S_FALSE.
// Code 19, which the rows treat as the video setting alone, is tested from the same state.
void demosaicBoth2(OptionRig &r)
{
    r.camera->ActivePipeline()->Settings.VideoDemosaic = 2;
    r.camera->ActivePipeline()->Settings.StillDemosaic = 2;
}
// Gives video and still different values. A get of code 18 then has no common value to report and
// returns E_INVALIDARG on Full, while Deep answers with the video value 1. Code 20 reads the still
// value 2.
void demosaicSplit(OptionRig &r)
{
    r.camera->ActivePipeline()->Settings.VideoDemosaic = 1;
    r.camera->ActivePipeline()->Settings.StillDemosaic = 2;
}
// Writes the member directly, without going through the option. From 2, putting 0x41 is a change
// and reads back as 1, while the same put on a fresh rig, already at 1, is S_FALSE.
void binning2(OptionRig &r)
{
    r.camera->binning_ = 2;
}
// Value 0x42 of the binning option is accepted only in raw mode; without this setup the same put
// is E_NOTIMPL.
void rawMode(OptionRig &r)
{
    r.camera->cfg->raw = 1;
}
// Starts at the angle the row then puts again. The expected result is S_OK and not S_FALSE:
// rotation does not report an unchanged value the way the other options here do.
void rotated180(OptionRig &r)
{
    r.camera->PL_SetRotate(180);
}
// Both bits have to go, since the row that uses this runs on the Bremto variant. Conversion gain 2
// then becomes E_INVALIDARG, while 1 is still accepted.
void noCgHdr(OptionRig &r)
{
    r.model.entry.model.flag &= ~(MODEL_FLAG_CGHDR | MODEL_FLAG_BREMTO);
}
// Installs a single exclusion list, at index 0, which matches the "res = 0" in the expected log
// line. Pixel format 2 is accepted on a fresh rig and refused with E_NOTIMPL while streaming under
// this list.
void excludeRaw8(OptionRig &r)
{
    ResPixelFormatList list;
    list.formats[0] = RAW8;
    list.count = 1;
    r.camera->resExclusions = {list};
}
// The cooler voltage reading doubles as an error channel. A stored -1 must surface as E_FAIL and
// not as a voltage of -1.
void tecNone(OptionRig &r)
{
    r.camera->tecVoltage = -1;
}
// Here the reading is itself an error code, which the get must pass on as its result. The -1 of
// tecNone becomes E_FAIL instead, so the two cases are told apart.
void tecNotImpl(OptionRig &r)
{
    r.camera->tecVoltage = E_NOTIMPL;
}
// Leads to E_UNEXPECTED on the voltage read, distinct from an open failure, where the stored open
// result is returned.
void failedCamera(OptionRig &r)
{
    r.camera->failed = 1;
}
// Options that need the device return this code as their result. The open-status option, code 59,
// is different: it succeeds and delivers the same code as its value.
void openFailed(OptionRig &r)
{
    r.camera->openResult_ = E_ACCESSDENIED;
}
// Makes device writes fail so that rows can check both halves of a failure: the error reaches the
// caller, and the stored value still reads back as 0.
void deviceFails(OptionRig &r)
{
    r.camera->deviceResult = E_FAIL;
}
// Reload is expected to work only in a trigger mode. With the feature bit but without this setup
// the same put gives E_UNEXPECTED.
void triggerMode1(OptionRig &r)
{
    r.camera->triggerMode_ = 1;
}
// Queues one request so that code 69, the count of waiting stills, reads 1 and not 0. The push is
// done under stillLock, which the guard holds until the function returns.
void stillRequest(OptionRig &r)
{
    std::lock_guard<std::mutex> lock(r.camera->stillLock);
    r.camera->stillRequests.push_back({0, 1, 0, nullptr});
}
// Drops the configuration tree, after which code 63 must answer E_NOTIMPL in both directions.
void noTree(OptionRig &r)
{
    r.camera->cfg->tree.reset();
}
// A position of -1 is a normal reading: the get returns S_OK and writes -1 to the caller.
void wheelMoving(OptionRig &r)
{
    r.camera->wheelPosition = -1;
}
// A position of -2, by contrast, is an error: the get returns -2 as its result and must leave the
// output untouched.
void wheelBroken(OptionRig &r)
{
    r.camera->wheelPosition = -2;
}
// High full well is expected to be refused with E_NOTIMPL once this flag is gone, although the
// option concerns another setting.
void noFullwellPartner(OptionRig &r)
{
    r.model.entry.model.flag &= ~MODEL_FLAG_LOWNOISE;
}
// Turns the overclock options on, since without it codes 92 and 93 are E_NOTIMPL. The maximum of 3
// also sets the range of code 93, so 4 and -1 are refused and 0, the present value, is S_FALSE.
void overclock3(OptionRig &r)
{
    r.camera->overclockMax = 3;
}
// A non-zero time in the model entry is what makes code 111 available; without it both directions
// are E_NOTIMPL.
void lowPowerTime(OptionRig &r)
{
    r.model.entry.lowPowerTime = 1000;
}
void option119(OptionRig &r)
{
    r.camera->option119 = 9;
}
void accessoryConfigured(OptionRig &r)
{
    r.camera->AccessoryConfigured = 1;
}
// Transport properties are held as text, so the string "12" must come back from code 113 as the
// integer 12.
void gvcpProp(OptionRig &r)
{
    r.camera->props["gvcptimeout"] = "12";
}
// Gives both tables the entries 0 to 2. A put at index 3 is then accepted and extends the table by
// one, while index 4 would leave a gap and is E_INVALIDARG. The same rule on an empty table allows
// index 0 and refuses index 1.
void sequencer3(OptionRig &r)
{
    r.camera->SequencerExpoTimes.assign(3, 0);
    r.camera->SequencerGains.assign(3, 0);
}
// Two motors make 0 and 1 the valid indexes, so kMotor + 2 is refused in both directions.
// Positions are bounded as well: 0 and 703 are refused, 1 and 702 accepted.
void motors2(OptionRig &r)
{
    r.camera->MotorPositions.assign(2, 0);
}
// Pseudo colour needs more than one output channel, so codes 99 and 101 give E_NOTIMPL in this
// state.
void oneChannel(OptionRig &r)
{
    r.camera->ActivePipeline()->OutChannels = 1;
}
// The state word packs the target into bits 16 and up and the count into bits 8 to 15. Target 10
// and count 3 give (10 << 16) | (3 << 8) = 0x000A0300, with a low byte of 0 because no correction
// is ready.
void ffcCollecting(OptionRig &r)
{
    PLPipeline *p = r.camera->ActivePipeline();
    p->FfcCollect = 1;
    p->FfcTarget = 10;
    p->FfcCount = 3;
}
// Data ready and applied reads as state 1. Ready but not applied reads as 2, and a fresh pipeline
// as 0.
void ffcOn(OptionRig &r)
{
    r.camera->ActivePipeline()->FfcReady = 1;
    r.camera->ActivePipeline()->FfcApply = 1;
}
void ffcOff(OptionRig &r)
{
    r.camera->ActivePipeline()->FfcReady = 1;
}
// The same packing as for the flat field: (5 << 16) | (2 << 8) = 0x00050200.
void dfcCollecting(OptionRig &r)
{
    PLPipeline *p = r.camera->ActivePipeline();
    p->DfcCollect = 1;
    p->DfcTarget = 5;
    p->DfcCount = 2;
}
// Ready without apply, so code 103 reads 2, the same encoding as for code 27.
void fpncOff(OptionRig &r)
{
    r.camera->ActivePipeline()->FpncReady = 1;
}
// Holds the value that the row puts again, so the put through the raw code is S_FALSE.
void blackRaw7(OptionRig &r)
{
    r.camera->BlackLevel = 7;
}
void lens(OptionRig &r)
{
    r.installLens();
}
// Sets the mode through the controller itself, so the get row shows that code 37 reports the
// controller's mode. Without a mode set, a new controller reads 5.
void lensMode3(OptionRig &r)
{
    r.installLens().AF_Set_Mode(3, false, 0, 0);
}
void lensState2(OptionRig &r)
{
    r.installLens().setState(3, 2, 1); // mode 3, status 2, lens ready
}
// A controller on lens 241 and the lens-state record it reads (lens area at 106 on USB).
void lensRecord(OptionRig &r, uint8_t idLow)
{
    // The controller's lens is fixed at 241 and only the record's id byte varies, so the caller
    // decides whether the two agree. The copy fills bytes 106 to 111 and therefore needs an EEPROM
    // image of at least 112 bytes.
    LensInfo info = {};
    info.lensId = 241;
    r.installLens().setLensInfo(info);
    const uint8_t record[6] = {1, 4, idLow, 0, 0x2C, 0x01};
    std::copy(record, record + 6, r.camera->eeprom.begin() + 106);
}
// The matching case: restoring succeeds, and saving returns 6, the length of the record.
void lensSaved(OptionRig &r)
{
    lensRecord(r, 241);
}
// An id that differs from the controller's lens makes the restore fail with E_CRC, although the
// record itself can be read in full.
void lensOtherId(OptionRig &r)
{
    lensRecord(r, 242);
}
// The record is valid, so the E_UNEXPECTED result can come only from the closed device. The row
// also expects the EEPROM read to have been attempted.
void lensDeviceClosed(OptionRig &r)
{
    lensSaved(r);
    r.camera->open = false;
}
// Five bytes is one short of the six-byte record, the smallest shortfall that has to be reported
// as E_FAIL.
void lensShortRead(OptionRig &r)
{
    lensSaved(r);
    r.camera->readLimit = 5;
}
// Used with a save, which must return the open error and not the 6 of a successful write.
void lensOpenFails(OptionRig &r)
{
    lensSaved(r);
    r.camera->openResult_ = E_ACCESSDENIED;
}

// Builds the table anew for each of the two tests. Every row gets its own rig, so the order is
// free and rows may be inserted anywhere. Packed arguments are written in the form the caller
// would use: put 7 with 0x1012C expects put_Fan 300, because the low 16 bits are 0x012C, and the
// range of code 109 packs 300 above 0xFE70, which is -400 as a signed 16-bit number.
std::vector<Row> rows()
{
    // F is the baseline. Another letter appears where that variant has a different gate: a get of
    // code 7 succeeds on F and is E_NOTIMPL on M, and the transport properties of codes 113 to 115
    // are accepted on N and refused on F or B.
    const V F = V::Full, M = V::Mono8, B = V::Bremto, D = V::Ddr, N = V::Net, W = V::Wheel,
            A = V::Adapter, X = V::Aux, E = V::Deep, S = V::Bit63;
    // Ranges are pinned from both sides. Code 33 refuses 9 and 51 and accepts 10 and 50; code 49
    // refuses 1 and 1025 and accepts 2 and 1024. A changed limit needs all four rows changed. Rows
    // also fix the order of checks: a null read of code 92 is E_NOTIMPL while the option is
    // unavailable and E_POINTER once overclock3 enables it. High-byte arguments such as 0xFF00000A
    // are cast because they exceed the int32_t maximum.
    return {
        // 1 no-frame timeout
        Row(1, P, F, 250, IA),
        Row(1, P, F, 499, IA),
        Row(1, P, F, -1, IA),
        Row(1, P, F, 1, OK).prep(noFrameOff).out(1),
        Row(1, P, F, 500, OK).out(500),
        Row(1, P, F, 1, SF),
        Row(1, P, F, 2147483647, OK).out(2147483647),
        Row(1, G, F, 0, OK).out(1),
        Row(1, G, F, 0, PTR).nul(),
        // 2 thread priority: stored -1 (the threads' priority left alone) until set
        Row(2, P, F, 3 << 16, IA),
        Row(2, P, F, (1 << 16) | 0, IA),
        Row(2, P, F, (1 << 16) | 100, IA),
        Row(2, P, F, -1, IA),
        Row(2, P, F, 0, OK).out(0),
        Row(2, P, F, (2 << 16) | 1, OK).out((2 << 16) | 1),
        Row(2, P, F, (1 << 16) | 99, OK).out((1 << 16) | 99),
        Row(2, G, F, 0, OK).out(-1),
        // 4 raw
        Row(4, P, F, 5, OK).out(1),
        Row(4, P, F, 0, SF),
        Row(4, P, F, 1, UX).st().logs("putOption: raw, failed by started"),
        Row(4, G, F, 0, OK).out(0),
        // 5 histogram
        Row(5, P, F, 7, OK).out(1),
        Row(5, P, F, 0, OK).out(0),
        Row(5, G, F, 0, PTR).nul(),
        // 6 bit depth
        Row(6, P, M, 1, NI).logs("putOption: bitdepth = 1"),
        Row(6, P, F, 0, SF).logs("putOption: bitdepth, sfalse, 0"),
        Row(6, P, F, 1, OK).out(1).logs("putOption: bitdepth, ok"),
        Row(6, G, F, 0, OK).out(0),
        Row(6, G, F, 0, PTR).nul(),
        // 7 fan
        Row(7, P, F, 0x1012C, OK).dev("put_Fan 300"),
        Row(7, G, F, 0, OK).out(0),
        Row(7, G, M, 0, NI),
        Row(7, G, M, 0, NI).nul(),
        Row(7, G, F, 0, PTR).nul(),
        // 8 cooler
        Row(8, P, F, 5, OK).dev("put_TEC 1"),
        Row(8, P, F, 0, OK).dev("put_TEC 0"),
        Row(8, G, B, 0, NI),
        Row(8, G, F, 0, OK).out(1),
        // 9 linear
        Row(9, P, F, 1, OK).out(1),
        Row(9, P, F, 0, OK).out(0),
        Row(9, P, F, 1, UX).nop(),
        // 10 curve
        Row(10, P, M, 1, IA),
        Row(10, G, M, 0, NI),
        Row(10, G, M, 0, NI).nul(),
        Row(10, P, F, 3, IA),
        Row(10, P, F, -1, IA),
        Row(10, P, F, 1, OK).out(1).logs("PL_SetCurve: 1"),
        Row(10, P, F, 2, SF).out(2),
        Row(10, P, F, 0, OK).out(0),
        Row(10, P, F, 1, UX).nop(),
        // 11 trigger
        Row(11, P, F, 5, IA).logs("putOption: trigger, invalidarg, 5"),
        Row(11, P, F, -1, IA),
        Row(11, P, M, 1, OK).out(1).logs("putOption: simulated trigger"),
        Row(11, P, M, 2, NI).logs("putOption: trigger, external not support"),
        Row(11, P, M, 3, NI).f(0x2).logs("putOption: trigger, mix not support"),
        Row(11, P, F, 3, NI),
        Row(11, P, F, 3, OK).f(0x2).out(3),
        Row(11, P, F, 4, OK).out(4),
        Row(11, P, B, 4, IA),
        Row(11, P, F, 0, SF).logs("putOption: trigger, sfalse"),
        Row(11, P, F, 1, NI).prep(onlyExternal).logs("putOption: trigger, software not support"),
        Row(11, P, F, 2, NI).prep(onlySoftware).logs("putOption: trigger, external not support"),
        Row(11, P, F, 2, OK).out(2).logs("putOption: trigger, ok"),
        Row(11, G, F, 0, OK).out(0),
        // 12 output format
        Row(12, P, F, 6, IA),
        Row(12, P, F, -1, IA),
        Row(12, P, M, 1, NI),
        Row(12, P, M, 5, NI),
        Row(12, P, F, 3, NI),
        Row(12, P, F, 4, NI),
        Row(12, P, F, 0, SF),
        Row(12, P, F, 2, OK).out(2),
        Row(12, P, F, 5, OK).out(5),
        Row(12, P, M, 3, OK).out(3),
        Row(12, P, F, 2, UX).st(),
        // 13, 14 colour matrix and white-balance gains
        Row(13, P, M, 1, NI),
        Row(13, G, M, 0, NI),
        Row(13, P, F, 1, SF),
        Row(13, P, F, 0, OK).out(0),
        Row(14, P, M, 1, NI),
        Row(14, G, M, 0, NI),
        Row(14, P, F, 1, SF),
        Row(14, P, F, 0, OK).out(0),
        // 15 cooler target
        Row(15, P, F, -55, OK).dev("put_TECTarget -55"),
        Row(15, G, F, 0, OK).out(-150).dev("get_TECTarget"),
        Row(15, G, B, 0, NI),
        Row(15, G, B, 0, NI).nul(),
        // 16 auto-exposure policy
        Row(16, P, M, 0, SF),
        Row(16, P, M, 1, IA),
        Row(16, P, F, 4, IA),
        Row(16, P, F, -1, IA),
        Row(16, P, F, 3, OK).out(3).logs("SetAePolicy: 3"),
        Row(16, P, F, 0, OK).out(0),
        Row(16, P, F, 2, SF).prep([](OptionRig &r) {
            // Stores the policy behind the option's back, so that putting the same 2 is recognised
            // as unchanged.
            r.camera->ActivePipeline()->Settings.AePolicy = 2;
        }),
        Row(16, P, F, 1, UX).nop(),
        Row(16, G, F, 0, UX).nop(),
        // 17 software frame-rate limit
        Row(17, P, F, 64, IA),
        Row(17, P, F, -1, IA),
        Row(17, P, F, 63, OK).out(63),
        Row(17, P, F, 0, OK).out(0),
        // 18-20 demosaic
        Row(18, P, M, 1, NI),
        Row(18, G, M, 0, NI),
        Row(18, P, F, 5, IA),
        Row(18, P, F, 0x104, OK).out(4),
        Row(18, P, F, 2, SF).prep(demosaicBoth2),
        Row(18, G, F, 0, IA).prep(demosaicSplit),
        Row(18, G, E, 0, OK).prep(demosaicSplit).out(1),
        Row(18, P, F, 1, UX).nop(),
        Row(19, P, F, 3, OK).out(3),
        Row(19, P, F, 2, SF).prep(demosaicBoth2),
        Row(19, G, M, 0, NI),
        Row(20, P, F, 3, OK).out(3),
        Row(20, P, F, 5, IA),
        Row(20, G, F, 0, OK).prep(demosaicSplit).out(2),
        // 21 black level
        Row(21, P, B, 5, NI),
        Row(21, G, B, 0, NI),
        Row(21, G, B, 0, NI).nul(),
        Row(21, G, F, 0, PTR).nul(),
        Row(21, P, F, 20, SF).out(20),
        Row(21, P, F, 20, OK).rd().out(20),
        // 22 band workers
        Row(22, P, F, 0, OK).out(0),
        Row(22, P, F, 1, SF),
        Row(22, P, F, 0, UX).st(),
        // 23 binning
        Row(23, P, F, 0x41, OK).prep(binning2).out(1),
        Row(23, P, F, 0x41, SF),
        Row(23, P, F, 0x42, NI),
        Row(23, P, F, 0x42, OK).prep(rawMode).out(0x42),
        Row(23, P, F, 0x22, IA),
        Row(23, P, F, 9, IA),
        Row(23, P, F, 0x10, IA),
        Row(23, P, F, 0x82, OK).out(0x82).logs("putOption: binning, ok"),
        Row(23, P, F, 8, OK).out(8),
        Row(23, P, F, 0x102, IA),
        // 24 rotation
        Row(24, P, F, 45, IA),
        Row(24, P, F, -90, IA),
        Row(24, P, F, 180, OK).out(180),
        Row(24, P, F, 180, OK).prep(rotated180).out(180).logs("putOption: rotate, ok"),
        Row(24, P, F, 270, OK).out(270),
        Row(24, G, F, 0, UX).nop(),
        // 25 conversion gain
        Row(25, P, M, 1, NI),
        Row(25, G, M, 0, NI),
        Row(25, P, B, 3, IA),
        Row(25, P, B, -1, IA),
        Row(25, P, B, 2, OK).rd().out(2),
        Row(25, P, F, 2, OK).rd().out(2),
        Row(25, P, B, 2, IA).prep(noCgHdr),
        Row(25, P, B, 1, OK).rd().prep(noCgHdr).out(1),
        // 26 pixel format
        Row(26, P, F, 19, IA),
        Row(26, P, F, -1, IA),
        Row(26, P, F, 3, NI).logs("putOption: pixel format, not support, 3"),
        Row(26, P, F, 0, SF).logs("putOption: pixel format, sfalse, 0"),
        Row(26, P, M, 0, SF),
        Row(26, P, F, 2, OK).out(2).logs("putOption: pixel format, ok"),
        Row(26, P, F, 12, OK).out(12),
        Row(26, P, F, 2, NI)
            .st()
            .prep(excludeRaw8)
            .logs("putOption: checkepf failed, pixelformat = RAW8, res = 0"),
        Row(26, G, F, 0, OK).out(0),
        // 27, 29, 103 correction states
        Row(27, G, F, 0, OK).out(0),
        Row(27, G, F, 0, UX).nop(),
        Row(27, G, F, 0, PTR).nul(),
        Row(27, G, F, 0, OK).prep(ffcCollecting).out(0x000A0300),
        Row(27, G, F, 0, OK).prep(ffcOn).out(1),
        Row(27, G, F, 0, OK).prep(ffcOff).out(2),
        Row(27, P, F, static_cast<int32_t>(0xFF00000A), OK).out(0),
        Row(29, G, F, 0, OK).out(0),
        Row(29, G, F, 0, OK).prep(dfcCollecting).out(0x00050200),
        Row(29, P, F, static_cast<int32_t>(0xFF000005), OK).out(0),
        Row(103, G, F, 0, OK).out(0),
        Row(103, G, F, 0, OK).prep(fpncOff).out(2),
        Row(103, P, F, static_cast<int32_t>(0xFF000003), OK).out(0),
        // 28 frame-memory depth
        Row(28, P, B, 1, NI),
        Row(28, P, D, 2, IA),
        Row(28, P, D, -2, IA),
        Row(28, P, D, 1, SF).out(1),
        Row(28, P, D, 0, SF),
        Row(28, P, M, -1, SF).out(-1),
        Row(28, G, B, 0, OK).out(0),
        // 30 sharpening
        Row(30, P, F, 501, IA),
        Row(30, P, F, 11 << 16, IA),
        Row(30, G, F, 0, PTR).nul(),
        // 31 factory defaults
        Row(31, P, F, 1, IA),
        Row(31, P, F, 0, OK).dev("LoadPreset 4294967295"),
        Row(31, G, F, 0, IA),
        // 32 cooler voltage
        Row(32, P, F, 1, NI),
        Row(32, G, F, 0, OK).out(33).dev("GetTecVoltage"),
        Row(32, G, F, 0, E_FAIL).prep(tecNone),
        Row(32, G, F, 0, NI).prep(tecNotImpl),
        Row(32, G, F, 0, UX).prep(failedCamera),
        Row(32, G, F, 0, E_ACCESSDENIED).prep(openFailed),
        Row(32, G, B, 0, NI),
        Row(32, G, F, 0, PTR).nul(),
        // 33 cooler voltage limit
        Row(33, P, F, 30, OK).out(30).dev("bSetTecVoltageMax 30").logs("bSetTecVoltageMax: 30"),
        Row(33, P, F, 9, IA),
        Row(33, P, F, 51, IA),
        Row(33, P, F, 10, OK).out(10),
        Row(33, P, F, 50, OK).out(50),
        Row(33, P, F, 0, SF),
        Row(33, P, B, 30, NI),
        Row(33, G, B, 0, NI),
        Row(33, P, F, 30, E_FAIL).prep(deviceFails).out(0),
        // 34 device reset
        Row(34, P, F, 0, OK).dev("ResetDevice").logs("putOption: device reset"),
        Row(34, P, F, 0, E_ACCESSDENIED).prep(openFailed).nodev("ResetDevice"),
        Row(34, G, F, 0, IA),
        // 35 upside down
        Row(35, P, F, 1, OK).out(1),
        Row(35, P, F, 0, SF),
        Row(35, P, F, 1, UX).st(),
        // 36 focus motor position
        Row(36, P, F, 100, OK).dev("SetFocusPos 100"),
        Row(36, G, F, 0, OK).out(321),
        Row(36, P, B, 100, NI),
        Row(36, G, B, 0, NI),
        // 37, 39 lens autofocus: without a controller, then with one
        Row(37, P, B, 1, NI),
        Row(37, P, F, 1, NI),
        Row(37, G, F, 0, NI),
        Row(37, G, F, 0, NI).nul(),
        Row(39, P, F, 1, NI),
        Row(39, G, B, 0, NI),
        Row(39, G, F, 0, NI),
        Row(39, G, F, 0, NI).nul(),
        Row(37, P, B, 1, NI).prep(lens),
        Row(37, G, B, 0, NI).prep(lens),
        Row(37, P, F, 0, OK)
            .prep(lens)
            .out(0)
            .logs("AF_Set_Mode: mode = 0, fixwd = 0, near = 0, far = 0"),
        Row(37, P, F, 4, OK).prep(lens).out(4),
        // Refused: the controller stays idle (mode 5 until the first mode arrives).
        Row(37, P, F, 5, IA).prep(lens).out(5).nolog("AF_Set_Mode"),
        Row(37, P, F, -1, IA).prep(lens).out(5),
        Row(37, G, F, 0, OK).prep(lensMode3).out(3),
        Row(37, G, F, 0, PTR).prep(lens).nul(),
        Row(39, P, F, 1, NI).prep(lens),
        Row(39, G, B, 0, NI).prep(lensState2),
        Row(39, G, F, 0, OK).prep(lensState2).out(2),
        Row(39, G, F, 0, PTR).prep(lensState2).nul(),
        // 40 test pattern
        Row(40, P, F, 3, SF).out(3).nodev("SetTestPattern 3").logs("SetTestPattern: 3"),
        Row(40, P, F, 3, OK).rd().dev("SetTestPattern 3"),
        Row(40, P, F, 0, SF).rd().nodev("SetTestPattern 0"),
        // 41 auto-exposure threshold
        Row(41, P, F, 1, IA),
        Row(41, P, F, 16, IA),
        Row(41, P, F, 15, OK).out(15),
        Row(41, P, F, 2, OK).out(2),
        Row(41, P, F, 5, UX).nop(),
        Row(41, G, F, 0, UX).nop(),
        // 42 byte order
        Row(42, P, M, 1, SF).nolog("SetByteOrder"),
        Row(42, P, F, 1, OK).out(1).logs("SetByteOrder: 1"),
        Row(42, P, F, 0, SF),
        Row(42, G, F, 0, OK).out(0),
        // 43 no-packet timeout
        Row(43, P, F, 0, IA),
        Row(43, P, F, 499, IA),
        Row(43, P, F, 500, OK).out(500),
        Row(43, P, F, 2147483647, OK).out(2147483647),
        // 44, 50 precise frame-rate bounds
        Row(44, P, F, 1, NI),
        Row(44, G, B, 0, NI),
        Row(44, G, F, 0, UX).st(),
        Row(44, G, F, 0, PTR).nul(),
        Row(50, P, F, 1, NI),
        Row(50, G, B, 0, NI),
        Row(50, G, F, 0, UX).st(),
        Row(50, G, B, 0, NI).nul(),
        // 45 precise frame rate (rules in their own test)
        Row(45, P, B, 5, NI),
        Row(45, G, B, 0, NI),
        Row(45, G, F, 0, OK).out(0),
        // 46 bandwidth
        Row(46, P, S, 50, NI),
        Row(46, G, S, 0, NI),
        Row(46, P, F, 0, IA),
        Row(46, P, F, 101, IA),
        Row(46, P, F, 100, SF),
        Row(46, P, F, 1, OK).out(1),
        Row(46, P, B, 1, NI),
        // 47 reload
        Row(47, P, F, 1, NI).logs("putOption: reload"),
        Row(47, P, F, 1, UX).f(0x1),
        Row(47, P, F, 1, OK).f(0x1).prep(triggerMode1).dev("Reload"),
        Row(47, G, F, 0, OK).f(0x1),
        Row(47, G, F, 0, NI),
        // 48 callback thread
        Row(48, P, F, 1, OK).out(1),
        Row(48, P, F, 0, SF),
        Row(48, P, F, 1, UX).st(),
        // 49, 65 deque lengths
        Row(49, P, F, 1, IA),
        Row(49, P, F, 1025, IA),
        Row(49, P, F, 2, OK).out(2),
        Row(49, P, F, 1024, OK).out(1024),
        Row(49, P, F, 1024, UX).st(),
        Row(65, P, F, 1, IA),
        Row(65, P, F, 1025, IA),
        Row(65, P, F, 2, OK).out(2),
        Row(65, P, F, 1024, OK).out(1024),
        Row(65, P, F, 1024, UX).st(),
        // 51 sequencer switch
        Row(51, P, F, 1, NI),
        Row(51, P, F, 5, OK).f(0x10000000).dev("SetSequencerMode 1"),
        Row(51, G, F, 0, OK).f(0x10000000).out(1),
        Row(51, G, F, 0, NI),
        // 52 sequencer number
        Row(52, P, F, 0, IA).f(0x10000000),
        Row(52, P, F, 256, IA).f(0x10000000),
        Row(52, P, F, 4, NI),
        Row(52, P, F, 4, OK).f(0x10000000).out(4).logs("bSetSequencerNumber: 4"),
        Row(52, G, F, 0, NI),
        Row(52, P, F, 1, OK).f(0x10000000).out(1),
        Row(52, P, F, 255, OK).f(0x10000000).out(255),
        // 53 denoise
        Row(53, P, F, 101, IA),
        Row(53, P, F, -1, IA),
        Row(53, P, F, 50, NI),
        Row(53, P, F, 0, SF).f(0x20),
        Row(53, G, F, 0, NI),
        Row(53, G, F, 0, OK).f(0x20).out(0),
        // 54 heat maximum
        Row(54, P, F, 1, IA),
        Row(54, G, F, 0, OK).out(10),
        Row(54, G, B, 0, NI),
        // 55 heat
        Row(55, P, B, 1, NI),
        Row(55, G, B, 0, NI),
        Row(55, P, F, 11, IA),
        Row(55, P, F, -1, IA),
        Row(55, P, F, 4, SF).st().prep([](OptionRig &r) { r.camera->Heat = 4; }),
        Row(55, P, F, 5, E_ACCESSDENIED).prep(openFailed),
        // 56 low noise
        Row(56, P, B, 1, NI),
        Row(56, G, B, 0, NI),
        // 57 power
        Row(57, P, F, 1, NI),
        Row(57, G, F, 0, OK).out(42),
        // 58 global reset
        Row(58, G, F, 0, NI),
        Row(58, G, F, 0, OK).f(0x400).out(0),
        // 59 open status
        Row(59, P, F, 0, IA),
        Row(59, G, F, 0, OK).out(0),
        Row(59, G, F, 0, PTR).nul(),
        Row(59, G, F, 0, OK).prep(openFailed).out(E_ACCESSDENIED),
        // 61 flush
        Row(61, G, F, 0, IA),
        // 62 pending frames
        Row(62, P, F, 0, IA),
        Row(62, G, F, 0, OK).out(0),
        // 63 settings dump
        Row(63, P, F, 2, IA),
        Row(63, P, F, 0, OK).out(0),
        Row(63, P, F, 1, SF),
        Row(63, P, F, 0, NI).prep(noTree),
        Row(63, G, F, 0, NI).prep(noTree),
        Row(63, G, F, 0, OK).out(1),
        // 64 defect correction
        Row(64, P, F, 0, OK).out(0).logs("SetDefectEanble: 0"),
        Row(64, P, F, 1, UX).nop(),
        Row(64, G, F, 0, OK).nop().out(1),
        Row(64, P, F, 1, OK).rd().f(0x10000).dev("SetDefectHW 1").out(1),
        Row(64, P, F, 1, OK).nodev("SetDefectHW 1"),
        // 66, 67 light source
        Row(66, P, F, 1, NI),
        Row(66, G, F, 0, OK).out(200),
        Row(66, G, B, 0, NI),
        Row(67, P, B, 1, NI),
        Row(67, G, B, 0, NI),
        Row(67, P, F, 201, IA),
        Row(67, P, F, -1, IA),
        Row(67, P, F, 5, SF).st().prep([](OptionRig &r) { r.camera->LightSource = 5; }),
        Row(67, P, F, 5, E_ACCESSDENIED).prep(openFailed),
        // 68 heartbeat
        Row(68, P, B, 0, NI),
        Row(68, G, B, 0, NI),
        Row(68, P, F, 99, IA),
        Row(68, P, F, 10001, IA),
        Row(68, P, F, 0, OK).dev("SetHeartbeat 0"),
        Row(68, P, F, 100, OK).dev("SetHeartbeat 100"),
        Row(68, P, F, 10000, OK).dev("SetHeartbeat 10000"),
        Row(68, G, F, 0, OK).out(1500),
        // 69, 70 still counts
        Row(69, P, F, 1, NI),
        Row(69, G, F, 0, OK).out(0),
        Row(69, G, F, 0, OK).prep(stillRequest).out(1),
        Row(70, P, F, 1, NI),
        Row(70, G, F, 0, OK).out(0),
        // 71 USB packets (not a USB camera here)
        Row(71, P, F, 1, NI),
        Row(71, G, F, 0, NI),
        // 72, 73 filter wheel
        Row(72, P, F, 5, NI),
        Row(72, G, F, 0, IA),
        Row(73, P, F, 5, NI),
        Row(73, G, F, 0, IA),
        Row(72, P, W, 5, OK).dev("SetSlotNumber 5").logs("putAccessoryOption: slot = 5"),
        Row(73, P, W, 2, OK).dev("SetPosition 2").logs("putAccessoryOption: position = 2"),
        Row(72, G, W, 0, OK).out(7),
        Row(73, G, W, 0, OK).out(3),
        Row(73, G, W, 0, OK).prep(wheelMoving).out(-1),
        Row(73, G, W, 0, -2).prep(wheelBroken),
        Row(72, G, W, 0, PTR).nul(),
        Row(73, G, W, 0, PTR).nul(),
        Row(72, P, A, 5, NI),
        Row(73, G, A, 0, NI),
        Row(72, P, X, 5, NI),
        Row(73, G, X, 0, NI).nul(),
        Row(1, P, W, 500, NI),
        Row(6, P, W, 1, NI),
        Row(59, G, W, 0, OK).out(0),
        Row(91, G, W, 0, OK).out(4096),
        Row(121, G, W, 0, OK).f(0x4000000).out(3600),
        Row(26, G, W, 0, NI),
        Row(kMotor, P, W, 1, NI),
        Row(0x1002, G, W, 0, NI),
        Row(1, G, A, 0, NI),
        // 74 auto-exposure percent
        Row(74, P, F, 101, IA),
        Row(74, P, F, -1, IA),
        Row(74, P, F, 50, OK).out(50),
        Row(74, G, F, 0, UX).nop(),
        // 75 anti shutter
        Row(75, P, F, 1, NI),
        Row(75, G, F, 0, NI),
        Row(75, P, F, 1, OK).f(0x100).rd().out(1),
        // 76, 77 humidity and temperature readings
        Row(76, P, F, 1, NI),
        Row(76, G, F, 0, OK).out(0x01230456),
        Row(77, P, F, 1, NI),
        Row(77, G, F, 0, OK).out(0x00650271),
        // 78, 79, 82, 83 delays
        Row(78, P, F, 7, NI),
        Row(78, G, F, 0, NI),
        Row(78, P, F, 7, OK).f(0x200).dev("SetExpoPreDelay 7").out(7),
        Row(78, P, F, 7, E_FAIL).f(0x200).prep(deviceFails).out(0),
        Row(79, P, F, 8, OK).f(0x200).dev("SetExpoPostDelay 8").out(8),
        Row(79, P, F, 8, NI),
        Row(82, P, F, 9, OK).f(0x200).dev("SetLinePreDelay 9").out(9),
        Row(82, G, F, 0, NI),
        Row(83, P, F, 10, OK).f(0x200).dev("SetLinePostDelay 10").out(10),
        Row(83, P, F, 10, E_FAIL).f(0x200).prep(deviceFails).out(0),
        // 80 auto-exposure status
        Row(80, P, F, 1, NI),
        Row(80, G, F, 0, UX).nop(),
        Row(80, G, F, 0, PTR).nul(),
        // 81 auto exposure in trigger mode
        Row(81, P, F, 1, OK).out(1),
        Row(81, P, F, 0, SF),
        // 84 cooler voltage range
        Row(84, P, F, 1, IA),
        Row(84, G, F, 0, OK).out((50 << 16) | 10),
        Row(84, G, B, 0, NI),
        // 85 high full well
        Row(85, P, B, 1, NI),
        Row(85, G, B, 0, NI),
        Row(85, P, F, 1, SF).out(1).nodev("SetHighFullwell 1"),
        Row(85, P, F, 1, OK).rd().dev("SetHighFullwell 1"),
        Row(85, P, F, 1, NI).prep(noFullwellPartner),
        Row(85, P, F, 0, SF).rd().nodev("SetHighFullwell 0"),
        // 86 dynamic defect thresholds
        Row(86, P, F, 101 << 16, IA),
        Row(86, P, F, 101, IA),
        Row(86, P, F, (10 << 16) | 20, OK).out((10 << 16) | 20),
        Row(86, P, F, (100 << 16) | 100, OK).out((100 << 16) | 100),
        Row(86, G, F, 0, OK).nop().out(0),
        Row(86, P, F, 1, UX).nop(),
        // 87, 88 HDR (gates here, values in their own test)
        Row(87, P, B, 1 << 16, NI),
        Row(87, P, F, 1 << 16, NI),
        Row(87, G, F, 0, NI),
        Row(88, P, F, 1, NI),
        Row(88, G, B, 0, NI).f(0x4000),
        // 90 network timeout mode
        Row(90, P, B, 1, NI),
        Row(90, G, B, 0, NI),
        Row(90, P, N, 3, IA),
        Row(90, P, N, -1, IA),
        Row(90, P, N, 1, OK).dev("WriteProp heartbeattimeout 0").out(1),
        Row(90, P, N, 2, OK).dev("WriteProp heartbeattimeout 1").out(2),
        // 91 EEPROM size
        Row(91, P, F, 1, IA),
        Row(91, G, F, 0, OK).out(4096),
        Row(91, G, F, 0, PTR).nul(),
        // 92, 93 overclock
        Row(92, P, F, 1, NI),
        Row(92, G, F, 0, NI),
        Row(92, G, F, 0, OK).prep(overclock3).out(3),
        Row(92, G, F, 0, NI).nul(),
        Row(92, G, F, 0, PTR).nul().prep(overclock3),
        Row(93, P, F, 1, NI),
        Row(93, P, F, 4, IA).prep(overclock3),
        Row(93, P, F, -1, IA).prep(overclock3),
        Row(93, P, F, 0, SF).prep(overclock3).logs("putOption: overclock, sfalse, 0"),
        Row(93, G, F, 0, NI),
        // 94 sensor reset
        Row(94, P, F, 0, OK).dev("ResetSensor").logs("putOption: reset sensor"),
        Row(94, G, F, 0, IA),
        // 95 camera-side ISP switch
        Row(95, P, B, 1, NI),
        Row(95, G, B, 0, NI),
        Row(95, P, F, 1, UX).st(),
        Row(95, P, F, -1, OK).out(-1),
        // 96, 97 damping
        Row(96, P, F, 1001, IA),
        Row(96, P, F, -1, IA),
        Row(96, P, F, 1000, OK).out(1000),
        Row(96, P, F, 500, UX).nop(),
        Row(96, G, F, 0, UX).nop(),
        Row(97, P, F, 1001, IA),
        Row(97, P, F, 0, SF).out(0),
        Row(97, P, F, 700, OK).out(700),
        // 98 motor number
        Row(98, P, F, 0, IA),
        Row(98, P, F, 21, IA),
        Row(98, P, F, 3, OK).dev("SetMotorNumber 3").out(3),
        Row(98, P, F, 20, OK).out(20),
        Row(98, P, F, 3, E_FAIL).prep(deviceFails).out(0),
        Row(98, G, F, 0, OK).out(0),
        // 99-101 pseudo colour
        Row(99, P, F, 0x1000000, IA),
        Row(99, G, F, 0, NI),
        Row(99, G, F, 0, UX).nop(),
        Row(99, P, F, 0x123456, OK).out(0x123456).logs("SetPseudoStart: 0x00123456"),
        Row(99, P, F, 0x10, NI).prep(oneChannel),
        Row(99, P, F, 1, UX).nop(),
        Row(100, P, F, -1, IA),
        Row(100, G, F, 0, NI),
        Row(100, P, F, 0xFFFFFF, OK).out(0xFFFFFF),
        Row(100, P, F, 0, OK).out(0),
        Row(101, P, F, 27, IA),
        Row(101, P, F, 0xFE, IA),
        Row(101, P, F, 5, OK).out(5),
        Row(101, P, F, 0xFF, OK)
            .prep([](OptionRig &r) { r.camera->ActivePipeline()->Settings.PseudoEnable = 3; })
            .out(-1),
        Row(101, P, F, 26, OK).out(26),
        Row(101, P, F, 1, NI).prep(oneChannel),
        // 102 low power
        Row(102, P, F, 1, NI),
        Row(102, G, F, 0, NI),
        Row(102, G, F, 0, OK).f(0x1000).out(0),
        Row(102, P, F, 0, SF).f(0x1000),
        // 104 over-exposure policy
        Row(104, P, F, 7, OK).out(7).logs("SetOverPolicy: 7"),
        Row(104, P, F, 0, SF),
        Row(104, P, F, 7, UX).nop(),
        Row(104, G, F, 0, UX).nop(),
        // 105 readout mode
        Row(105, P, F, 1, NI),
        Row(105, G, F, 0, NI),
        Row(105, P, F, 0x100, SF).f(0x2000),
        // 106 tail light
        Row(106, P, F, 1, OK).dev("SetTailLight 1"),
        Row(106, P, F, 0, SF).nodev("SetTailLight 0"),
        Row(106, G, F, 0, NI),
        Row(106, G, F, 0, OK).f(0x10).out(0),
        // 107 lens state: without a controller, then with one (6 = the bytes written)
        Row(107, P, B, 1, NI),
        Row(107, P, F, 1, UX),
        Row(107, G, F, 0, IA),
        Row(107, P, B, 1, NI).prep(lens),
        Row(107, G, F, 0, IA).prep(lens),
        Row(107, P, F, 1, 6).prep(lensSaved).dev("WriteEEPROM"),
        Row(107, P, F, 0, OK).prep(lensSaved).dev("ReadEEPROM"),
        Row(107, P, F, 2, OK).prep(lensSaved).dev("ReadEEPROM"),
        Row(107, P, F, 0, E_CRC).prep(lensOtherId),
        Row(107, P, F, 0, UX).prep(lensDeviceClosed).dev("ReadEEPROM"),
        Row(107, P, F, 0, E_FAIL).prep(lensShortRead),
        Row(107, P, F, 1, E_ACCESSDENIED).prep(lensOpenFails),
        // 108 continuous white balance
        Row(108, P, M, 1, NI),
        Row(108, G, M, 0, NI),
        Row(108, P, F, 1, OK).out(1),
        Row(108, P, F, 0, SF),
        Row(108, P, F, 1, UX).nop(),
        // 109 cooler target range
        Row(109, P, F, 1, IA),
        Row(109, G, F, 0, OK).out(static_cast<int32_t>((300u << 16) | 0xFE70u)),
        Row(109, G, B, 0, NI),
        // 110 CDS
        Row(110, P, F, 1, NI),
        Row(110, G, F, 0, NI),
        Row(110, P, F, 101, IA).f(0x100000),
        Row(110, P, F, -2, IA).f(0x100000),
        Row(110, P, F, -1, SF).f(0x100000).logs("putOption: cds, sfalse, 0"),
        // 111 low-power exposure time
        Row(111, P, F, 5, NI),
        Row(111, G, F, 0, NI),
        Row(111, P, F, 500, OK).prep(lowPowerTime).out(500),
        Row(111, P, F, 0, SF).prep(lowPowerTime),
        // 112 zero offset
        Row(112, P, B, 1, NI),
        Row(112, G, B, 0, NI),
        Row(112, P, F, 1, OK).out(1).nodev("SetZeroOffset 1").logs("SetZeroOffset: 1"),
        Row(112, P, F, 1, OK).f(0x400000).dev("SetZeroOffset 1"),
        Row(112, P, B, 5, OK).f(0x400000).dev("SetZeroOffset 1").out(1),
        // 113-115, 0x1007, 0x1008 transport properties
        Row(113, P, B, 10, NI),
        Row(113, G, B, 0, NI),
        Row(113, P, N, 2, IA),
        Row(113, P, N, 76, IA),
        Row(113, P, N, 3, OK).dev("WriteProp gvcptimeout 3").out(3),
        Row(113, P, N, 75, OK).out(75),
        Row(113, G, N, 0, OK).prep(gvcpProp).out(12).dev("ReadProp gvcptimeout"),
        Row(114, P, N, 1, IA),
        Row(114, P, N, 9, IA),
        Row(114, P, N, 2, OK).out(2),
        Row(114, P, N, 8, OK).out(8),
        Row(114, G, F, 0, NI),
        Row(115, P, N, -1, IA),
        Row(115, P, N, 101, IA),
        Row(115, P, N, 0, OK).out(0),
        Row(115, P, N, 100, OK).out(100),
        Row(115, P, F, 10, NI),
        Row(0x1007, P, N, -1, IA),
        Row(0x1007, P, N, 10001, IA),
        Row(0x1007, P, N, 10000, OK).dev("WriteProp gvsplost 10000").out(10000),
        Row(0x1007, P, F, 5, NI),
        Row(0x1007, G, F, 0, NI),
        Row(0x1008, P, N, 10001, IA),
        Row(0x1008, P, N, 0, OK).dev("WriteProp gvcplost 0").out(0),
        Row(0x1008, G, B, 0, NI),
        // 116 sequence time-stamp reset
        Row(116, P, F, 5, NI),
        Row(116, P, F, 5, OK)
            .f(0x800000)
            .dev("ResetSeqTimestamp 5")
            .logs("putOption: reset seq timestamp, 5"),
        Row(116, G, F, 0, IA).f(0x800000),
        Row(116, G, F, 0, NI),
        // 117 trigger cancel mode
        Row(117, P, F, 1, NI),
        Row(117, G, F, 0, NI),
        Row(117, P, F, 0x100, SF).f(0x1000000),
        Row(117, G, F, 0, OK).f(0x1000000).out(0),
        // 118 mechanical shutter
        Row(118, P, F, 1, NI),
        Row(118, G, F, 0, NI),
        Row(118, P, F, 1, SF).f(0x2000000).out(1).nodev("SetMechanicalShutter 1"),
        Row(118, P, F, 1, OK).f(0x2000000).rd().dev("SetMechanicalShutter 1"),
        Row(118, P, F, 0x100, SF).f(0x2000000).rd(),
        // 119 extra device value
        Row(119, P, F, 1, NI),
        Row(119, G, F, 0, NI),
        Row(119, G, F, 0, OK).prep(option119).out(9),
        // 120 zero padding
        Row(120, P, F, 3, OK).out(1),
        Row(120, P, F, 0, OK).out(0),
        // 121 uptime
        Row(121, P, F, 1, IA),
        Row(121, G, F, 0, NI),
        Row(121, G, F, 0, NI).nul(),
        Row(121, G, F, 0, OK).f(0x4000000).out(3600),
        Row(121, G, F, 0, PTR).f(0x4000000).nul(),
        // 122 bit range
        Row(122, P, F, 1, NI),
        Row(122, G, F, 0, NI),
        Row(122, P, F, 9, IA).f(0x8000000),
        Row(122, P, F, -1, IA).f(0x8000000),
        Row(122, P, F, 0, SF).f(0x8000000).logs("putOption: bitrange, sfalse, 0"),
        // 0x1001 digital gain
        Row(0x1001, P, F, 5, OK).dev("SetDigitalGain 5"),
        Row(0x1001, G, F, 0, OK).out(77),
        // 0x1002 accessory configured
        Row(0x1002, P, F, 0, IA),
        Row(0x1002, G, F, 0, NI),
        Row(0x1002, G, F, 0, OK).prep(accessoryConfigured).nul(),
        // 0x1003 fixed-pattern correction in the device
        Row(0x1003, P, F, 1, NI),
        Row(0x1003, P, F, 1, OK).f(0x8000).dev("SetFpncHW 1"),
        Row(0x1003, G, F, 0, IA).f(0x8000),
        Row(0x1003, G, F, 0, NI),
        // 0x1004 HDR gain
        Row(0x1004, P, F, 0x00020003, OK).dev("SetHdrGain 2 3"),
        Row(0x1004, G, F, 0, IA),
        // 0x1005 defect correction in the device
        Row(0x1005, P, F, 1, NI),
        Row(0x1005, P, F, 1, UX).f(0x10000),
        Row(0x1005, P, F, 4, OK).f(0x10000).rd().dev("SetDefectHW 1"),
        Row(0x1005, G, F, 0, IA),
        // 0x1006 software defect correction
        Row(0x1006, P, F, 1, OK).logs("SetDefectSW: 1"),
        Row(0x1006, P, F, 1, UX).nop(),
        Row(0x1006, G, F, 0, IA),
        // 0x80000015 raw black level
        Row(OPT_BLACKLEVEL_RAW, P, W, 7, NI).nolog("putOption: blacklevel = 7"),
        Row(OPT_BLACKLEVEL_RAW, P, F, 7, OK).rd().logs("putOption: blacklevel = 7").out(7),
        Row(OPT_BLACKLEVEL_RAW, P, F, 7, SF).prep(blackRaw7),
        Row(OPT_BLACKLEVEL_RAW, G, B, 0, NI),
        Row(OPT_BLACKLEVEL_RAW, G, B, 0, NI).nul(),
        Row(OPT_BLACKLEVEL_RAW, G, F, 0, PTR).nul(),
        // sequencer exposure times
        Row(kSeqT, P, F, 5000, NI),
        Row(kSeqT + 0, P, F, 5000, OK).f(0x10000000).out(5000),
        Row(kSeqT + 0, P, F, 50, IA).f(0x10000000),
        Row(kSeqT + 1, P, F, 5000, IA).f(0x10000000),
        Row(kSeqT + 256, P, F, 5000, IA).f(0x10000000),
        Row(kSeqT + 3, P, F, 5000, OK)
            .f(0x10000000)
            .prep(sequencer3)
            .rd()
            .dev("bSetSequencerExpotime 3 5000")
            .out(5000),
        Row(kSeqT + 3, P, F, 5000, E_FAIL)
            .f(0x10000000)
            .prep([](OptionRig &r) {
                // The row writes index 3, the entry just past the three prepared ones, and the
                // device refuses it. The expected read-back of 0 shows that the entry can be read
                // afterwards but does not hold the refused 5000.
                sequencer3(r);
                deviceFails(r);
            })
            .rd()
            .out(0),
        Row(kSeqT + 4, P, F, 5000, IA).f(0x10000000).prep(sequencer3),
        Row(kSeqT + 1, G, F, 0, IA),
        Row(kSeqT + 2, G, F, 0, OK).prep(sequencer3).out(0),
        Row(kSeqT + 2, P, F, 5000, OK)
            .f(0x10000800)
            .prep(sequencer3)
            .rd()
            .nodev("bSetSequencerExpotime 2 5000")
            .out(5000),
        // sequencer gains
        Row(kSeqG, P, M, 200, NI),
        Row(kSeqG, G, M, 0, NI),
        Row(kSeqG, P, F, 200, NI),
        Row(kSeqG, P, F, 99, IA).f(0x10000000),
        Row(kSeqG, P, F, 5001, IA).f(0x10000000),
        Row(kSeqG, P, F, 200, OK).f(0x10000000).out(200),
        Row(kSeqG + 2, P, F, 300, OK)
            .f(0x10000000)
            .prep(sequencer3)
            .rd()
            .dev("bSetSequencerExpogain 2 300")
            .out(300),
        Row(kSeqG + 4, P, F, 300, IA).f(0x10000000).prep(sequencer3),
        Row(kSeqG + 4, G, F, 0, IA).prep(sequencer3),
        // hardware events
        Row(kEvt, P, B, 1, NI),
        Row(kEvt, G, B, 0, NI),
        Row(kEvt + 0x4005, P, F, 1, IA),
        Row(kEvt + 0xF001, P, F, 1, OK).dev("SetHwEvent 61441 1"),
        Row(kEvt + 0x4000, P, F, 7, OK).dev("SetHwEvent 16384 1"),
        Row(kEvt, P, F, 1, UX).st(),
        Row(kEvt, P, F, 1, OK).out(1).logs("putOption: event hardware, type = 0x0, value = 1"),
        Row(kEvt + 0x4002, G, F, 0, OK).out(1).dev("GetHwEvent 16386"),
        Row(kEvt + 0x4002, G, F, 0, E_FAIL).prep(deviceFails),
        Row(kEvt + 0x10, G, F, 0, IA),
        // motor positions
        Row(kMotor + 2, P, F, 5, IA).prep(motors2),
        Row(kMotor + 2, G, F, 0, IA).prep(motors2),
        Row(kMotor + 1, P, F, 0, IA).prep(motors2),
        Row(kMotor + 1, P, F, 703, IA).prep(motors2),
        Row(kMotor + 1, P, F, 702, OK).prep(motors2).dev("SetMotorPos 1 702").out(702),
        Row(kMotor + 0, P, F, 1, OK).prep(motors2).out(1).logs("putOption: motor pos = 0, 1"),
        Row(kMotor + 1, P, F, 9, E_FAIL)
            .prep([](OptionRig &r) {
                // Motor 1 must exist, otherwise the put would stop at the index check with
                // E_INVALIDARG and never reach the failing device. The position stays at its
                // initial 0.
                motors2(r);
                deviceFails(r);
            })
            .out(0),
        Row(kMotor + 21, G, F, 0, IA),
        // reads of stored values
        Row(9, G, F, 0, OK).out(1),
        Row(12, G, F, 0, OK).out(0),
        Row(17, G, F, 0, OK).out(0),
        Row(22, G, F, 0, OK).out(1),
        Row(23, G, F, 0, OK).out(1),
        Row(35, G, F, 0, OK).out(0),
        Row(40, G, F, 0, OK).out(0),
        Row(43, G, F, 0, OK).out(0),
        Row(48, G, F, 0, OK).out(0),
        Row(49, G, F, 0, PTR).nul(),
        Row(65, G, F, 0, PTR).nul(),
        Row(79, G, F, 0, OK).f(0x200).out(0),
        Row(81, G, F, 0, OK).out(0),
        Row(83, G, F, 0, NI),
        Row(97, G, F, 0, OK).out(0),
        Row(101, G, F, 0, PTR).nul(),
        Row(101, G, F, 0, UX).nop(),
        Row(120, G, F, 0, PTR).nul(),
        Row(115, G, N, 0, OK)
            .prep([](OptionRig &r) { r.camera->props["gvspwaitpercent"] = "40"; })
            .out(40),
        Row(115, G, N, 0, NI),
        Row(58, P, F, 1, OK).out(1).rd().f(0x400).dev("SetGlobalReset 1"),
        Row(58, P, F, 0, SF),
        Row(61, P, F, 1, OK),
        // unknown codes
        Row(0, P, F, 0, IA),
        Row(0, G, F, 0, IA),
        Row(3, P, F, 0, IA),
        Row(3, G, F, 0, IA),
        Row(38, P, F, 0, IA),
        Row(38, G, F, 0, IA),
        Row(60, P, F, 0, IA),
        Row(60, G, F, 0, IA),
        Row(89, P, F, 0, IA),
        Row(89, G, F, 0, IA),
        Row(0x1000, P, F, 0, IA),
        Row(0x1000, G, F, 0, IA),
        Row(0x1009, P, F, 0, IA),
        Row(0x1009, G, F, 0, IA),
        Row(123, P, F, 0, IA),
        Row(123, G, F, 0, IA),
        Row(0x03000000, P, F, 0, IA),
        Row(0x03000000, G, F, 0, IA),
        Row(0x08000005, P, F, 0, IA),
        Row(0x08000005, G, F, 0, IA),
        Row(0x80000016, P, F, 0, IA),
    };
}

// Runs one row on a rig of its own, so nothing carries over between cases. The order is state,
// setup, streaming flag, snapshot of the records, the call, then the checks. The checks are EXPECT
// and not ASSERT, so one run reports every way in which a row fails.
void runRow(const Row &r)
{
    OptionRig rig(r.variant, r.pipeline);
    OptionTestCamera &c = *rig.camera;
    // Feature word and ready flag are set before the setup function, so a setup already sees them
    // and could still change them.
    c.featureFlags = r.feature;
    c.DeviceReady = r.ready ? 1 : 0;
    // Runs while the camera is stopped. Setups such as rotated180 and lensMode3 call real camera
    // functions, and their effects belong to the starting state, not to the result being tested.
    if (r.setup)
        r.setup(rig);
    // Only the flag is set; no stream is started. That is enough for the options to take their
    // streaming path.
    if (r.started)
        c.started = 1;
    // Taken after the setup, so that the noDevice check can skip what the setup caused.
    const size_t detailBefore = c.detail.size();
    rig.log.clear();
    // A marker that no row expects as a reading, so an output that was never written can be told
    // from one that was set to 0.
    int32_t got = 0x5A5A5A5A;
    HRESULT hr;
    if (r.dir == P)
        hr = rig.api().put_Option(r.code, r.value);
    else
        hr = rig.api().get_Option(r.code, r.nullOut ? nullptr : &got);
    EXPECT_EQ(hr, r.result);
    // A negative HRESULT is a failure, and a failed get must not touch the caller's variable.
    // S_FALSE and positive results count as successes and are left to the read check.
    if (r.dir == G && (hr < 0 || r.nullOut)) {
        EXPECT_EQ(got, 0x5A5A5A5A) << "nothing written";
    }
    // The expected reading can differ from the value put, because options normalise their input:
    // 0x104 through code 18 reads back as 4, and any non-zero value through code 5 reads back as
    // 1.
    if (r.checkRead) {
        int32_t value = r.dir == G ? got : 0x5A5A5A5A;
        if (r.dir == P) {
            // Some reads are refused while streaming, codes 44 and 50 among them, so the flag is
            // cleared before the read-back. The put has already been judged by then.
            c.started = 0;
            // Accepts S_OK and S_FALSE alike. If the read fails, value keeps its marker and the
            // comparison below fails too.
            EXPECT_GE(rig.api().get_Option(r.code, &value), 0);
        }
        EXPECT_EQ(value, r.read);
    }
    if (r.device) {
        EXPECT_TRUE(hasCall(c, r.device)) << "device call " << r.device;
    }
    if (r.noDevice) {
        // Copies the entries recorded since the snapshot. The cast gives the signed offset that
        // iterator arithmetic works with.
        const std::vector<std::string> after(c.detail.begin() + static_cast<long>(detailBefore),
                                             c.detail.end());
        EXPECT_EQ(std::find(after.begin(), after.end(), r.noDevice), after.end())
            << "no device call " << r.noDevice;
    }
    if (r.logText) {
        EXPECT_TRUE(rig.logged(r.logText)) << "log line " << r.logText;
    }
    if (r.noLogText) {
        // Each line is checked and printed on its own, so a failure shows the offending log line
        // in full.
        for (const std::string &t : rig.log.texts())
            EXPECT_EQ(t.find(r.noLogText), std::string::npos) << t;
    }
    // The flag was set by hand with no stream behind it, so it is put back before the rig is
    // destroyed. A get row has not cleared it earlier.
    c.started = 0;
}

// All rows share one test. SCOPED_TRACE attaches the row's description to each failure raised in
// runRow, which is what ties a message to its table entry, and a failing row does not stop those
// after it.
TEST(OptionTable, EveryRowBehavesAsSpecified)
{
    for (const Row &r : rows()) {
        SCOPED_TRACE(describe(r));
        runRow(r);
    }
}

// The option codes of the public header.
std::vector<uint32_t> headerCodes()
{
    // The header is read as text at run time, so the source tree must be present where the tests
    // run. If the file cannot be opened the loop ends at once and the result is empty, which the
    // size check in the coverage test catches.
    std::ifstream in(std::string(CALVEX_SOURCE_DIR) + "/camlib/api/calvexcam_types.h");
    std::vector<uint32_t> codes;
    // Matches only a define that starts the line, has one space before the number, and holds a
    // single literal with a lower-case u suffix. A code written as an expression or in another
    // layout is skipped and would then be missing from the list.
    const std::regex re(R"(^#define OPT_\w+ (0x[0-9A-Fa-f]+|\d+)u\b)");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        // Base 0 lets stoul follow the prefix, so 0x1001 is read as hex and 121 as decimal. An
        // unsigned conversion is needed for codes above the int32_t range, such as 0x80000015. The
        // match points into line, so it must be used before the next getline.
        if (std::regex_search(line, m, re))
            codes.push_back(static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 0)));
    }
    return codes;
}

// Guards the table against gaps. The header, the rows and the option table have to agree, so
// adding a code to the header means adding its table entry and at least one row for each
// direction.
TEST(OptionTable, EveryCodeHasRowsInBothDirections)
{
    const std::vector<uint32_t> header = headerCodes();
    // ASSERT stops here if the header could not be read or the pattern stopped matching. With an
    // empty list the loops over the header's codes would pass without checking anything.
    ASSERT_GT(header.size(), 120u);
    // A copy, because the unknown codes are added only for the coverage check. The header list has
    // to stay unmixed for the comparison with the option table below.
    std::vector<uint32_t> codes = header;
    // These must have rows in both directions as well. The unknown 0x80000016 has only a put row
    // and so is not in this list.
    for (uint32_t unknown :
         {0u, 3u, 38u, 60u, 89u, 0x1000u, 0x1009u, 123u, 0x03000000u, 0x08000005u})
        codes.push_back(unknown);
    std::set<std::pair<uint32_t, int>> covered;
    for (const Row &r : rows()) {
        // Folds an indexed code onto its base, so kMotor + 1 counts as a row for kMotor. Folding
        // happens only if the table knows the base, which leaves an unknown code such as
        // 0x08000005 as it is. The raw black level also has high bits set, but is a code of its
        // own and is excluded by name. Codes with an empty top byte, such as 0x1007, pass
        // unchanged.
        const uint32_t base = (r.code & 0xFF000000u) && r.code != OPT_BLACKLEVEL_RAW &&
                                      FindOptionRow(r.code & 0xFF000000u)
                                  ? r.code & 0xFF000000u
                                  : r.code;
        covered.insert({base, r.dir});
    }
    for (uint32_t code : codes) {
        // Each direction is checked separately, so a code with only put rows is reported once, for
        // its missing get.
        for (Dir d : {P, G}) {
            EXPECT_TRUE(covered.count({code, d}))
                << "no " << (d == P ? "put" : "get") << " rows for 0x" << std::hex << code;
            if (!covered.count({code, d}))
                std::printf("missing %s 0x%x\n", d == P ? "put" : "get", code);
        }
    }
    // Every code of the header is a row of the table, and the table holds nothing else.
    size_t count = 0;
    // The entry count comes back through the pointer, so count is valid only after this call.
    const OptionRow *table = OptionTable(&count);
    for (uint32_t code : header)
        EXPECT_NE(FindOptionRow(code), nullptr) << std::hex << code;
    // The reverse of the loop above: that one finds header codes missing from the table, this one
    // finds table entries absent from the header. It searches header and not codes, so a table
    // entry for one of the unknown codes fails here.
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(std::find(header.begin(), header.end(), table[i].code), header.end())
            << table[i].name;
}

} // namespace
} // namespace calvex::test
