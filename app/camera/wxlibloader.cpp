/*
 * Opens the two shared libraries and fills the loader's function pointers from them. For each
 * library, loadLibrary opens the file and asks it for its name prefix, and only then can
 * bindCamera or bindNetwork build the export names to resolve. Both expand the shared export lists
 * into one bind call per entry, and bind falls back to a Stub function of the same signature. The
 * camera library is handled completely before the network one is opened, so a failure there leaves
 * every pointer null, while a later failure leaves the camera pointers usable.
 */
#include "app/camera/wxlibloader.h"

#include <cstdio>
#include <type_traits>

#include <QCoreApplication>
#include <QLibrary>

#include "app/app_globals.h"

namespace
{

template <typename R, long long V> R stubResult() noexcept
{
    // The branches not taken are discarded at compile time, so the integer cast is never
    // instantiated for void or pointer results.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(V);
}

// Typed stand-in for an export a library lacks: answers V (null for pointers, nothing for
// void) and touches none of its arguments.
template <typename F> struct Stub;

// Since C++17 noexcept is part of a function's type, so pointers with and without it each need
// their own specialisation.
template <typename R, typename... A> struct Stub<R (*)(A...) noexcept> {
    template <long long V> static R fn(A...) noexcept { return stubResult<R, V>(); }
};

template <typename R, typename... A> struct Stub<R (*)(A...)> {
    template <long long V> static R fn(A...) noexcept { return stubResult<R, V>(); }
};

using PrefixFn = const char *(*)();

} // namespace

WXLibLoader::~WXLibLoader()
{
    // Only the library objects go: a library stays loaded until the process ends, since
    // QLibrary unloads only on an explicit unload().
    delete camLib;
    delete namLib;
}

bool WXLibLoader::initLoader()
{
    return initLoader(QCoreApplication::applicationDirPath());
}

bool WXLibLoader::initLoader(const QString &dir)
{
    g_lib = this;
    if (!loadLibrary(camLib, dir, get__LIB_WEXOCAM(), camPrefix_))
        return false;
    bindCamera();
    if (!loadLibrary(namLib, dir, get__LIB_WEXONAM(), namPrefix_))
        return false;
    bindNetwork();
    return namLib->isLoaded();
}

bool WXLibLoader::loadLibrary(QLibrary *&lib, const QString &dir, const char *base,
                              std::string &prefix)
{
    lib = new QLibrary(dir + "/lib" + QLatin1String(base));
    if (!lib->load())
        return false;
    auto prefixFn = reinterpret_cast<PrefixFn>(lib->resolve("DllPrefix"));
    const char *text = prefixFn ? prefixFn() : nullptr;
    if (!text)
        return false;
    // Copied into a string, so the binding does not depend on the library keeping its text.
    prefix = text;
    return true;
}

template <typename F, typename S>
void WXLibLoader::bind(F &member, QLibrary *lib, const std::string &name, S stub)
{
    // The cast is unchecked: the signature comes from the headers, and the library found at run
    // time has to match it.
    member = reinterpret_cast<F>(lib->resolve(name.c_str()));
    if (member)
        return;
    // After this the member is non-null in either case, so callers need no null test once binding
    // has run.
    member = stub;
    missing_.push_back(name);
    std::fprintf(stderr, "[WXLibLoader] %s is not exported by %s; bound to a stand-in\n",
                 name.c_str(), qPrintable(lib->fileName()));
}

void WXLibLoader::bindCamera()
{
    const std::string p = camPrefix_ + "_";
// With a prefix of Abc, the entry Open is resolved as "Abc_Open" but stored in Calvexcam_Open.
#define CALVEX_BIND_CAM(op)                                                                        \
    bind(Calvexcam_##op, camLib, p + #op,                                                          \
         &Stub<decltype(Calvexcam_##op)>::template fn<CALVEX_STUB_NOTIMPL>);
#define CALVEX_BIND_CAM_EXACT(name, stub)                                                          \
    bind(name, camLib, #name, &Stub<decltype(name)>::template fn<stub>);
    CALVEX_CAM_OPS(CALVEX_BIND_CAM, CALVEX_BIND_CAM_EXACT)
#undef CALVEX_BIND_CAM
#undef CALVEX_BIND_CAM_EXACT
}

void WXLibLoader::bindNetwork()
{
    const std::string p = namPrefix_ + "_";
#define CALVEX_BIND_NAM(op, stub)                                                                  \
    bind(Nam_##op, namLib, p + #op, &Stub<decltype(Nam_##op)>::template fn<stub>);
#define CALVEX_BIND_NAM_EXACT(name, stub)                                                          \
    bind(name, namLib, #name, &Stub<decltype(name)>::template fn<stub>);
    CALVEX_NAM_OPS(CALVEX_BIND_NAM, CALVEX_BIND_NAM_EXACT)
#undef CALVEX_BIND_NAM
#undef CALVEX_BIND_NAM_EXACT
}

// Needs no loaded library, only the prefixes. Network names come first here, whereas initLoader
// binds the camera library first, so missingExports() runs in a different order.
std::vector<std::string> WXLibLoader::exportNames(const std::string &camPrefix,
                                                  const std::string &namPrefix)
{
    std::vector<std::string> names;
#define CALVEX_NAME_P(op, stub) names.push_back(namPrefix + "_" #op);
#define CALVEX_NAME_E(name, stub) names.push_back(#name);
#define CALVEX_NAME_CAM(op) names.push_back(camPrefix + "_" #op);
    CALVEX_NAM_OPS(CALVEX_NAME_P, CALVEX_NAME_E)
    CALVEX_CAM_OPS(CALVEX_NAME_CAM, CALVEX_NAME_E)
#undef CALVEX_NAME_P
#undef CALVEX_NAME_E
#undef CALVEX_NAME_CAM
    return names;
}
