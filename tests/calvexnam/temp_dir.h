#pragma once
// A fresh temporary directory, removed with its contents at the end of the test.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace calvex::test
{

class TempDir
{
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "calvexnam-XXXXXX").string();
        if (mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    bool empty() const { return std::filesystem::is_empty(path_); }

private:
    std::string path_;
};

} // namespace calvex::test
