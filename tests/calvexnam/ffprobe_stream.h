#pragma once
// ffprobe, when installed, as a second reader of the files the tests record.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace calvex::test
{

// What ffprobe says of the file's first video stream: "key=value" lines of nb_frames,
// nb_read_frames, r_frame_rate and avg_frame_rate; empty when ffprobe is not installed.
inline std::string ffprobeStream(const std::string &path)
{
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        return {};
    const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=nb_frames,nb_read_frames,r_frame_rate,avg_frame_rate "
                            "-of default=nw=1 '" +
                            path + "' 2>&1";
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
    }
    return out;
}

} // namespace calvex::test
