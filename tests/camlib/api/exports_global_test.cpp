// Exports that need no camera.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include <malloc.h>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/trace_log.h"
#include "tests/support/capture_log_sink.h"

namespace
{

TEST(ExportsGlobal, NamesAndConstants)
{
    EXPECT_STREQ(DllPrefix(), "Calvexcam");
    EXPECT_STREQ(DllCompany(), "Calvex");
    EXPECT_STREQ(DllCamName(), "CalvexCam");
    EXPECT_STREQ(DllMmgrName(), "CalvexCam");
    EXPECT_STREQ(DllVersion(), "57.27501.20250112");
    EXPECT_STREQ(Calvexcam_Version(), "57.27501.20250112");
    EXPECT_EQ(DllAfStep(), 5);

    // Both outputs start at values other than the defaults, so a call that returned S_OK without
    // writing would fail. Each pointer is optional on its own: a null one is skipped and the other
    // is still filled.
    unsigned time = 0;
    unsigned short gain = 0;
    EXPECT_EQ(DllGetDefAE(&time, &gain), S_OK);
    EXPECT_EQ(time, 350000u);
    EXPECT_EQ(gain, 500);
    time = 1;
    EXPECT_EQ(DllGetDefAE(&time, nullptr), S_OK);
    EXPECT_EQ(time, 350000u);
    gain = 1;
    EXPECT_EQ(DllGetDefAE(nullptr, &gain), S_OK);
    EXPECT_EQ(gain, 500);
    EXPECT_EQ(DllGetDefAE(nullptr, nullptr), S_OK);
}

// Bytes the process has allocated now: the sanitizer's allocator where one runs (it replaces
// malloc's arenas), else malloc's own count.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
long long heapInUse()
{
    // The weak declaration links even when nothing defines the symbol; its address is then null,
    // which is what this tests before calling it.
    if (&__sanitizer_get_current_allocated_bytes)
        return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
    return static_cast<long long>(mallinfo2().uordblks);
}

// The kept copy is replaced and freed each time: a name set a hundred times holds one copy,
// and a null or empty name frees it. The copy is the library's own, not the caller's buffer
// (the sanitizer build reports a use after free otherwise).
TEST(ExportsGlobal, AppNameKeepsOneCopy)
{
    // The size matters because uordblks leaves out blocks that malloc maps separately, so a larger
    // copy would not show up in the count. The string has 65535 characters, and its terminator
    // makes the copy 65536 bytes.
    constexpr long long kNameBytes = 64 * 1024; // under malloc's mmap threshold
    std::string name(kNameBytes - 1, 'v');
    // Drops a name left by an earlier test, so the baseline holds no copy. The baseline is read
    // after the local string is allocated, which keeps that buffer out of the differences below.
    DllAppName(nullptr);
    const long long empty = heapInUse();
    for (int i = 0; i < 100; ++i) {
        // A different first letter each round means the stored name really changes, even if equal
        // names were to be skipped.
        name[0] = static_cast<char>('a' + i % 26);
        DllAppName(name.c_str());
    }
    // One copy puts the difference between 65536 and 131072 bytes; a hundred unfreed copies would
    // come to about 6.5 million.
    const long long kept = heapInUse() - empty;
    EXPECT_GE(kept, kNameBytes) << "a copy is kept";
    EXPECT_LT(kept, 2 * kNameBytes) << "and only one";
    {
        std::string passing(kNameBytes - 1, 'w');
        DllAppName(passing.c_str());
    } // the caller's buffer is gone; the copy stays
    DllAppName("");
    // Half a copy, 32768 bytes, leaves room for small unrelated allocations but not for a name
    // that is still held.
    EXPECT_LT(heapInUse() - empty, kNameBytes / 2) << "an empty name frees the copy";
    // Stores a name again, otherwise the null call would have nothing to free.
    DllAppName(name.c_str());
    DllAppName(nullptr);
    EXPECT_LT(heapInUse() - empty, kNameBytes / 2) << "a null name frees the copy";
}

TEST(ExportsGlobal, PixelFormatNames)
{
    // The position in this table is the format number passed to the export, so the order is part
    // of the check.
    const char *const names[] = {"RAW8",    "RAW10",   "RAW12",     "RAW14",  "RAW16",
                                 "YUV411",  "VUYY",    "YUV444",    "RGB888", "GMCY8",
                                 "GMCY12",  "UYVY",    "RAW12PACK", "RAW11",  "HDR8HL",
                                 "HDR10HL", "HDR11HL", "HDR12HL",   "HDR14HL"};
    for (int i = 0; i < 19; ++i)
        EXPECT_STREQ(Calvexcam_get_PixelFormatName(i), names[i]) << i;
    // 19 is the first number past the table. Unknown formats give an empty string, not null, so
    // callers can print the result unchecked.
    for (int bad : {19, -1, 1000}) {
        ASSERT_NE(Calvexcam_get_PixelFormatName(bad), nullptr);
        EXPECT_STREQ(Calvexcam_get_PixelFormatName(bad), "");
    }
}

// Options set with a null handle land in process-wide variables, so the fixture saves them before
// each test and puts them back afterwards, even when an assertion has failed.
class CameraLessOptions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedFlags_ = calvex::privateFlags();
        gvcp_ = calvex::g_gvcpLost.load();
        gvsp_ = calvex::g_gvspLost.load();
        // Replaces the whole flag word, so the tests run with the same logging whatever was set
        // before.
        calvex::g_privateFlags.store(PRIVFLAG_LOG_DEBUG);
        sink_.install();
    }
    void TearDown() override
    {
        calvex::g_privateFlags.store(savedFlags_);
        calvex::g_gvcpLost.store(gvcp_);
        calvex::g_gvspLost.store(gvsp_);
    }
    calvex::CaptureLogSink sink_;
    uint32_t savedFlags_ = 0;
    uint16_t gvcp_ = 0, gvsp_ = 0;
};

TEST_F(CameraLessOptions, PacketLossSettings)
{
    EXPECT_EQ(Calvexcam_put_Option(nullptr, OPT_GVCPLOST, 5), S_OK);
    EXPECT_TRUE(sink_.contains("GlobalOpton: GvcpLost = 5"));
    int v = -1;
    EXPECT_EQ(Calvexcam_get_Option(nullptr, OPT_GVCPLOST, &v), S_OK);
    EXPECT_EQ(v, 5);

    EXPECT_EQ(Calvexcam_put_Option(nullptr, OPT_GVSPLOST, 10000), S_OK);
    EXPECT_TRUE(sink_.contains("GlobalOpton: GvspLost = 10000"));
    EXPECT_EQ(Calvexcam_get_Option(nullptr, OPT_GVSPLOST, &v), S_OK);
    EXPECT_EQ(v, 10000);

    struct Case {
        unsigned option;
        int value;
    };
    // The first two values lie just outside the accepted range, one above 10000 and one below 0.
    // The others are option numbers that are refused without a camera.
    const Case refused[] = {
        {OPT_GVCPLOST, 10001}, {OPT_GVSPLOST, -1}, {OPT_ISP, 1}, {0x1006, 0}, {0, 0},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(Calvexcam_put_Option(nullptr, c.option, c.value), E_INVALIDARG);
    }
    // A refused call must leave the values stored earlier untouched.
    EXPECT_EQ(calvex::g_gvcpLost.load(), 5);
    EXPECT_EQ(calvex::g_gvspLost.load(), 10000);
    // The option is judged before the output pointer: a null pointer gives E_POINTER for a
    // readable option, but E_INVALIDARG for one that is not available here.
    EXPECT_EQ(Calvexcam_get_Option(nullptr, OPT_GVSPLOST, nullptr), E_POINTER);
    EXPECT_EQ(Calvexcam_get_Option(nullptr, OPT_ISP, &v), E_INVALIDARG);
    EXPECT_EQ(Calvexcam_get_Option(nullptr, OPT_ISP, nullptr), E_INVALIDARG);
}

} // namespace
