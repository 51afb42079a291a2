/*
 * Builds update files for tests: UpdatePayload lays out the plain bytes, and WriteUpdateFile
 * scrambles them and stores them behind their digest.
 */
#include "tests/support/update_file_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <nettle/md5.h>

#include "camlib/core/fw_scramble.h"

namespace calvex::test
{

std::vector<uint8_t> UpdatePayload(const std::string &header, const std::vector<uint8_t> &images)
{
    std::vector<uint8_t> out(1024 + images.size(), 0);
    // A header longer than 1024 bytes is cut, so the images start at offset 1024 in either case.
    std::memcpy(out.data(), header.data(), std::min<size_t>(header.size(), 1024));
    if (!images.empty())
        std::memcpy(out.data() + 1024, images.data(), images.size());
    return out;
}

std::vector<uint8_t> WriteUpdateFile(const std::string &path, std::vector<uint8_t> payload)
{
    // Works in place on the by-value parameter, and before hashing, since the digest covers the
    // scrambled bytes.
    FwScramble(payload.data(), payload.size());
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, payload.size(), payload.data());
    std::vector<uint8_t> file(MD5_DIGEST_SIZE);
    md5_digest(&md5, MD5_DIGEST_SIZE, file.data());
    file.insert(file.end(), payload.begin(), payload.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    return file;
}

} // namespace calvex::test
