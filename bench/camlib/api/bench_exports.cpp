// The cost of the export frame around one camera operation. With tracing off the level test
// must stay the frame's only trace cost: a forwarded export should take about as long as the
// virtual call it makes (target: 15 ns or less on the CI machine).

#include <benchmark/benchmark.h>

#include "camlib/api/calvexcam.h"
#include "camlib/core/icam.h"
#include "camlib/core/trace_log.h"
#include "tests/support/test_models.h"

namespace
{

void BM_ForwardedExportTracingOff(benchmark::State &state)
{
    calvex::g_privateFlags.store(0);
    calvex::test::RecordingCamera camera;
    camera.record = false; // answer only: the frame is what is measured
    HCalvexcam h = calvex::handleOf(camera.handle());
    unsigned timeUs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Calvexcam_get_ExpoTime(h, &timeUs));
}
BENCHMARK(BM_ForwardedExportTracingOff);

// The same operation called straight through the interface: the baseline that the frame
// (level test, handle check, exception guard) adds to.
void BM_DirectOperationCall(benchmark::State &state)
{
    calvex::g_privateFlags.store(0);
    calvex::test::RecordingCamera camera;
    camera.record = false;
    // Read back through a volatile so the compiler cannot see the dynamic type and turn the
    // virtual call into a direct one. (DoNotOptimize on the pointer itself let GCC hand the
    // loop a clobbered pointer in the sanitizer build.)
    ICam *volatile opaque = camera.handle();
    ICam *cam = opaque;
    unsigned timeUs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cam->get_ExpoTime(&timeUs));
}
BENCHMARK(BM_DirectOperationCall);

void BM_TracedExportTracingOff(benchmark::State &state)
{
    calvex::g_privateFlags.store(0);
    calvex::test::TestCamera *plain = calvex::test::MakeTestCamera(calvex::test::TestModel::Mono8);
    HCalvexcam h = calvex::handleOf(plain->handle());
    for (auto _ : state)
        benchmark::DoNotOptimize(Calvexcam_put_ExpoTime(h, 100));
    plain->handle()->Close();
}
BENCHMARK(BM_TracedExportTracingOff);

void BM_NullHandle(benchmark::State &state)
{
    calvex::g_privateFlags.store(0);
    unsigned timeUs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Calvexcam_get_ExpoTime(nullptr, &timeUs));
}
BENCHMARK(BM_NullHandle);

} // namespace
