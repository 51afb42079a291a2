/*
 * Defines the application's fixed texts, switches and shared variables; the getters hand out
 * string literals or build macros, so a caller must not free or alter what it gets.
 */
#include "app/app_globals.h"

const char *get__APP_NAME()
{
    return "VORTELIS";
}
// Both names come from the build (app/CMakeLists.txt), which also hands them to scripts.
const char *get__CFG_NAME()
{
    return CALVEX_CFG_NAME;
}
const char *get__APP_ORG_NAME()
{
    return CALVEX_APP_ORG_NAME;
}
const char *get__APP_ORG_DOMAIN()
{
    return "calvex.example.org";
}
const char *get__APP_VERSION()
{
    return "2.1";
}
const char *get__SVNREVISION()
{
    return "27501.20250112";
}
const char *get__LIB_WEXOCAM()
{
    return "calvexcam";
}
const char *get__LIB_WEXONAM()
{
    return "calvexnam";
}

bool g__EXTRA_BAR()
{
    return true;
}
bool get__SUPPORT_SCAM()
{
    return true;
}
bool get__SUPPORT_NAM()
{
    return true;
}

int g_zoom[13] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};
// Both counts stay 0 until they are set, so a loop bounded by them before then does nothing.
int g_zoomcnt = 0;
int g_langcnt = 0;
int TOOLBARSIZE = 22;

WXLibLoader *g_lib = nullptr;
MapLoader *g_ml = nullptr;
MainWindow *g_mw = nullptr;

namespace calvex
{
std::atomic<bool> g_mainWindowAlive{false};
} // namespace calvex

// An identity at present: 22 in gives 22 out.
int DpiScale(int pixels)
{
    return pixels;
}
