#pragma once
// Binds the camera members of a WXLibLoader to the camera library's own functions, linked
// statically into the test (the library objects over the simulated USB device).

class WXLibLoader;

namespace calvex::test
{
void installRealCamLib(WXLibLoader &lib);
} // namespace calvex::test
