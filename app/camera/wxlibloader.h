#pragma once
// Binding of the camera library and the network-camera library. The application links
// neither: both are loaded from the application's directory at start-up and every later call
// goes through the function pointers of the one WXLibLoader object (g_lib). The member types
// are taken from the libraries' own headers, so a changed signature fails to compile here.
//
// An export a library lacks is bound to a typed stand-in that answers "not implemented"
// (null for pointers, nothing for void, 0 for the counts, E_NOTIMPL for other camera results,
// -1 for other network results) and leaves every out-parameter alone; its name is reported
// once on stderr and kept in missingExports(). Only DllPrefix is mandatory.

#include <string>
#include <vector>

#include <QString>

#include "app/camera/wxlib_exports.h"
#include "calvexnam/wexonam.h"
#include "camlib/api/calvexcam.h"

class QLibrary;

class WXLibLoader
{
public:
    WXLibLoader() = default;
    ~WXLibLoader();
    WXLibLoader(const WXLibLoader &) = delete;
    WXLibLoader &operator=(const WXLibLoader &) = delete;

    // Binds both libraries from the application's directory.
    bool initLoader();
    // Binds both libraries from dir: dir/libcalvexcam.so first, then dir/libcalvexnam.so.
    // False when the camera library cannot be loaded or lacks a usable DllPrefix (the network
    // library is then not tried), or the same for the network library. g_lib is set first.
    bool initLoader(const QString &dir);

    // Names that were looked up and not found, in lookup order.
    const std::vector<std::string> &missingExports() const { return missing_; }
    // The prefixes the libraries reported (empty before a successful lookup).
    const std::string &camPrefix() const { return camPrefix_; }
    const std::string &namPrefix() const { return namPrefix_; }

    // The export names bound for the given prefixes, in member order: the 22 network entries,
    // then the 84 camera entries.
    static std::vector<std::string> exportNames(const std::string &camPrefix,
                                                const std::string &namPrefix);

    // Made by initLoader; the libraries are never unloaded (the objects go with the loader).
    QLibrary *camLib = nullptr;
    QLibrary *namLib = nullptr;

#define CALVEX_NAM_MEMBER(op, stub) decltype(&::Calvexnam_##op) Nam_##op = nullptr;
#define CALVEX_NAM_EXACT_MEMBER(name, stub) decltype(&::name) name = nullptr;
    CALVEX_NAM_OPS(CALVEX_NAM_MEMBER, CALVEX_NAM_EXACT_MEMBER)
#undef CALVEX_NAM_MEMBER
#undef CALVEX_NAM_EXACT_MEMBER

#define CALVEX_CAM_MEMBER(op) decltype(&::Calvexcam_##op) Calvexcam_##op = nullptr;
#define CALVEX_CAM_EXACT_MEMBER(name, stub) decltype(&::name) name = nullptr;
    CALVEX_CAM_OPS(CALVEX_CAM_MEMBER, CALVEX_CAM_EXACT_MEMBER)
#undef CALVEX_CAM_MEMBER
#undef CALVEX_CAM_EXACT_MEMBER

private:
    // Loads dir/lib<base>.so and reads its prefix; false when either fails.
    bool loadLibrary(QLibrary *&lib, const QString &dir, const char *base, std::string &prefix);
    void bindCamera();
    void bindNetwork();
    template <typename F, typename S>
    void bind(F &member, QLibrary *lib, const std::string &name, S stub);

    std::string camPrefix_;
    std::string namPrefix_;
    std::vector<std::string> missing_;
};
