#pragma once
// Where the build put what the tests and benchmarks load, and where the source tree is. The
// values are taken from the build's own settings when it is generated and live in one
// generated object, not on every compile line, so the compiler cache serves a checkout in any
// folder. A stand-in this build does not make (a build of the benchmarks alone makes none of
// the tests') has an empty path.

namespace calvex_test_paths {
extern const char kOutDir[];
extern const char kSourceDir[];
extern const char kFakeLibDir[];
extern const char kSimcamDir[];
extern const char kTlsimDir[];
extern const char kLibUtilProbe[];
}  // namespace calvex_test_paths

#define CALVEX_OUT_DIR (::calvex_test_paths::kOutDir)
#define CALVEX_SOURCE_DIR (::calvex_test_paths::kSourceDir)
#define CALVEX_FAKE_LIB_DIR (::calvex_test_paths::kFakeLibDir)
#define CALVEX_SIMCAM_DIR (::calvex_test_paths::kSimcamDir)
#define CALVEX_TLSIM_DIR (::calvex_test_paths::kTlsimDir)
#define CALVEX_LIB_UTIL_PROBE (::calvex_test_paths::kLibUtilProbe)
