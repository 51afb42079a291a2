#pragma once
// Build constants, build switches and the process-wide globals of the application.

#include <atomic>

class MainWindow;
class MapLoader;
class WXLibLoader;

// Build constants: fixed texts the application never changes at run time.
const char *get__APP_NAME();
const char *get__CFG_NAME();
const char *get__APP_ORG_NAME();
const char *get__APP_ORG_DOMAIN();
const char *get__APP_VERSION();
const char *get__SVNREVISION();
const char *get__LIB_WEXOCAM();
const char *get__LIB_WEXONAM();

// Build switches, all on in this build.
bool g__EXTRA_BAR();
bool get__SUPPORT_SCAM();
bool get__SUPPORT_NAM();

// Zoom steps in percent and the number of them in use (set by exe_main).
extern int g_zoom[13];
extern int g_zoomcnt;
// Number of rows of the language table g_langarr (set by exe_main).
extern int g_langcnt;
// Icon edge of the main tool bar in pixels.
extern int TOOLBARSIZE;

extern WXLibLoader *g_lib;
extern MapLoader *g_ml;
extern MainWindow *g_mw;

namespace calvex
{
// True from the main window's construction until exe_main's event loop has ended. Library
// callbacks that may still arrive on library threads after that (registrations that cannot
// be withdrawn) test it before they post anything to the window.
extern std::atomic<bool> g_mainWindowAlive;
} // namespace calvex

// The single hook for scaling pixel sizes to the screen.
int DpiScale(int pixels);
