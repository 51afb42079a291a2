// Damaged update files: the size and digest checks, then the restored payload (header lines,
// numbers at and past their range, regions that overflow, a header without a NUL). Every input
// ends in S_OK or E_INVALIDARG, and an accepted file's regions lie inside its payload, which is
// all the programming passes read. CALVEX_FUZZ_ITERATIONS sets the number of random rounds.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/fw_update.h"
#include "camlib/usb/fw_update_file.h"
#include "tests/support/seeded_mutation.h"
#include "tests/support/update_file_writer.h"

namespace calvex::test
{
namespace
{

class UpdateFileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("fwinput-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "u.bin").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The payload stored as a valid file (scrambled, its digest in front), then read.
    HRESULT loadPayload(const std::vector<uint8_t> &payload, FwUpdateInfo &info)
    {
        WriteUpdateFile(path_, payload);
        return FwLoadUpdateFile(path_.c_str(), info);
    }
    // The exact bytes as the file, then read.
    HRESULT loadFile(const std::vector<uint8_t> &bytes, FwUpdateInfo &info)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return FwLoadUpdateFile(path_.c_str(), info);
    }

    std::filesystem::path dir_;
    std::string path_;
};

// The result is one of the two codes, and what an accepted file says lies inside it.
void expectSoundUpdateRead(HRESULT hr, const FwUpdateInfo &info)
{
    ASSERT_TRUE(hr == S_OK || hr == E_INVALIDARG) << hr;
    if (hr != S_OK)
        return;
    const uint64_t size = info.payload.size();
    EXPECT_LE(uint64_t{kFwHeaderBytes} + info.sensorOffset + info.sensorLength, size);
    EXPECT_LE(uint64_t{kFwHeaderBytes} + info.fwOffset + info.fwLength, size);
    EXPECT_LE(uint64_t{kFwHeaderBytes} + info.fpgaOffset + info.fpgaLength, size);
}

std::vector<uint8_t> updateImages(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

const char kGoodUpdateHeader[] = "MODEL *\nHARDWARE 1.0 9.9\nSENSOR 0 4\nFIRMWARE 1.2.3.4 4 4\n"
                                 "FPGA 2.1 8 8\nGIGE 0\nIIC 0\nSPI 1\nMPFSPI 0\n";

TEST_F(UpdateFileInput, StructuralDamages)
{
    // Header lines over a 16-byte image area.
    const struct {
        const char *what;
        std::string header;
        HRESULT want;
    } headers[] = {
        {"all sections", kGoodUpdateHeader, S_OK},
        {"region ending at the payload's end", "MODEL *\nSENSOR 0 16\n", S_OK},
        {"region one byte past it", "MODEL *\nSENSOR 0 17\n", E_INVALIDARG},
        {"offset at the payload's end, length 0", "MODEL *\nSENSOR 16 0\n", S_OK},
        {"offset past it", "MODEL *\nSENSOR 17 0\n", E_INVALIDARG},
        {"largest offset", "MODEL *\nSENSOR 4294967295 0\n", E_INVALIDARG},
        {"largest length", "MODEL *\nSENSOR 1 4294967295\n", E_INVALIDARG},
        {"offset and length that wrap to 0 in 32 bits", "MODEL *\nSENSOR 4294967295 1\n",
         E_INVALIDARG},
        {"negative length", "MODEL *\nSENSOR 0 -1\n", E_INVALIDARG},
        {"negative offset", "MODEL *\nSENSOR -1 1\n", E_INVALIDARG},
        // Kept as 32 bits: 2^32 reads as 0.
        {"offset 2^32", "MODEL *\nSENSOR 4294967296 16\n", S_OK},
        {"number past a long", "MODEL *\nSENSOR 0 9223372036854775808\n", E_INVALIDARG},
        {"number with a tail", "MODEL *\nSENSOR 0 1x\n", E_INVALIDARG},
        {"empty number", "MODEL *\nSENSOR 0 \n", E_INVALIDARG},
        {"merged separators", "MODEL *\nSENSOR  0 1\n", E_INVALIDARG},
        {"missing field", "MODEL *\nSENSOR 0\n", E_INVALIDARG},
        {"three-part firmware version", "MODEL *\nFIRMWARE 1.2.3 0 16\n", S_OK},
        {"two-part firmware version", "MODEL *\nFIRMWARE 1.2 0 16\n", E_INVALIDARG},
        {"one-part FPGA version", "MODEL *\nFPGA 2 0 16\n", E_INVALIDARG},
        {"FPGA region past the end", "MODEL *\nFPGA 2.1 8 9\n", E_INVALIDARG},
        {"counted lines before a bad one", "MODEL *\nSENSOR 0 1\nFPGA 2.1 8 9\n", S_OK},
        {"one counted line", "MODEL *\nHARDWARE 1.0 2.0\nGIGE 1\n", E_INVALIDARG},
        {"one line", "MODEL *", E_INVALIDARG},
        {"empty header", "", E_INVALIDARG},
        {"flag without a value", "MODEL *\nSENSOR 0 1\nGIGE\n", S_OK},
        {"hardware numbers past 32 bits",
         "MODEL *\nHARDWARE 99999999999.1 1.99999999999\nSENSOR 0 1\n", S_OK},
        {"lines of separators only", "MODEL *\n::\n\t\t\n \nSENSOR 0 1\n", S_OK},
    };
    for (const auto &c : headers) {
        SCOPED_TRACE(c.what);
        FwUpdateInfo info;
        const HRESULT hr = loadPayload(UpdatePayload(c.header, updateImages(16)), info);
        EXPECT_EQ(hr, c.want);
        expectSoundUpdateRead(hr, info);
    }

    // A payload without any NUL: the header runs into the image area, whose text is read too.
    {
        std::string text = "MODEL *\nSENSOR 0 8\n";
        text.resize(kFwHeaderBytes, 'h');
        text += "\nFPGA 1.0 0 24\n";
        text.resize(kFwHeaderBytes + 24, 'i');
        FwUpdateInfo info;
        const HRESULT hr = loadPayload(std::vector<uint8_t>(text.begin(), text.end()), info);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(info.fpgaLength, 24u) << "a line after the 1024 header bytes";
        expectSoundUpdateRead(hr, info);
    }

    // The size and digest checks ahead of the payload.
    const std::vector<uint8_t> good =
        WriteUpdateFile(path_, UpdatePayload(kGoodUpdateHeader, updateImages(16)));
    std::vector<uint8_t> minimal = UpdatePayload("MODEL *\nSENSOR 0 1\n", updateImages(1));
    const std::vector<uint8_t> smallest = WriteUpdateFile(path_, minimal);
    ASSERT_EQ(smallest.size(), 1041u);
    minimal.pop_back();
    const std::vector<uint8_t> tooSmall = WriteUpdateFile(path_, minimal);
    const auto flipped = [&good](size_t at) {
        std::vector<uint8_t> v = good;
        v[at] ^= 0x10;
        return v;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        HRESULT want;
    } files[] = {
        {"good", good, S_OK},
        {"1041 bytes", smallest, S_OK},
        {"1040 bytes with a matching digest", tooSmall, E_INVALIDARG},
        {"empty", {}, E_INVALIDARG},
        {"digest only", std::vector<uint8_t>(good.begin(), good.begin() + 16), E_INVALIDARG},
        {"digest byte changed", flipped(3), E_INVALIDARG},
        {"first body byte changed", flipped(16), E_INVALIDARG},
        {"last body byte changed", flipped(good.size() - 1), E_INVALIDARG},
        {"one byte cut", std::vector<uint8_t>(good.begin(), good.end() - 1), E_INVALIDARG},
        {"one byte appended",
         [&good] {
             std::vector<uint8_t> v = good;
             v.push_back(0);
             return v;
         }(),
         E_INVALIDARG},
    };
    for (const auto &c : files) {
        SCOPED_TRACE(c.what);
        FwUpdateInfo info;
        const HRESULT hr = loadFile(c.bytes, info);
        EXPECT_EQ(hr, c.want);
        expectSoundUpdateRead(hr, info);
    }

    // Paths that name no update file.
    FwUpdateInfo info;
    EXPECT_EQ(FwLoadUpdateFile((dir_ / "missing").c_str(), info), E_INVALIDARG);
    EXPECT_EQ(FwLoadUpdateFile(dir_.c_str(), info), E_INVALIDARG) << "a directory";
    EXPECT_EQ(FwLoadUpdateFile("/dev/null", info), E_INVALIDARG);
}

// Random damage of the restored payload (stored with a matching digest, so the parser sees
// it) and of the stored file itself (so the checks in front of it do).
TEST_F(UpdateFileInput, SeededMutations)
{
    const long rounds = FuzzIterations(1500);
    std::mt19937 rng(20251);
    const std::vector<uint8_t> seeds[] = {
        UpdatePayload(kGoodUpdateHeader, updateImages(16)),
        UpdatePayload("MODEL a b *\nSENSOR 0 1\n", updateImages(1)),
        UpdatePayload("model x\nfirmware:1.2.3 0 40\nFpga\t1.1\t40\t0\n", updateImages(40)),
    };
    long accepted = 0;
    for (long i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> &seed = seeds[size_t(rng() % 3)];
        const std::vector<uint8_t> &donor = seeds[size_t(rng() % 3)];
        FwUpdateInfo info;
        HRESULT hr;
        if (rng() % 4 == 0) {
            std::vector<uint8_t> file = WriteUpdateFile(path_, seed);
            hr = loadFile(MutateBytes(file, rng), info);
        } else {
            // The header as text (up to its NUL), the image area as bytes.
            std::string header(reinterpret_cast<const char *>(seed.data()));
            std::vector<uint8_t> images(seed.begin() + kFwHeaderBytes, seed.end());
            std::vector<uint8_t> payload;
            switch (rng() % 3) {
            case 0:
                payload = UpdatePayload(
                    MutateText(header, rng, reinterpret_cast<const char *>(donor.data())), images);
                break;
            case 1:
                payload = MutateBytes(seed, rng, donor);
                break;
            default:
                // No NUL anywhere: the text runs to the end of the payload.
                payload = UpdatePayload(MutateText(header, rng), images);
                for (uint8_t &b : payload)
                    b = b ? b : uint8_t('\n' + rng() % 2 * ('z' - '\n'));
                break;
            }
            if (payload.size() + 16 <= 1040)
                payload.resize(1025 + rng() % 64, uint8_t(rng()));
            hr = loadPayload(payload, info);
        }
        accepted += hr == S_OK;
        expectSoundUpdateRead(hr, info);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(accepted, 0) << "some damaged files are still acceptable";
    EXPECT_LT(accepted, rounds);
}

} // namespace
} // namespace calvex::test
