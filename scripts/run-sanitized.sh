#!/usr/bin/env bash
# Builds the suite with sanitizers in a directory of its own and runs the tests there, in the
# same private network namespace as scripts/run-tests.sh. Run it before landing changes to
# threads, parsers or buffers; CI runs the plain build only (a sanitizer build doubles the
# compile time).
#   scripts/run-sanitized.sh [address|thread] [--bench]
#     address (default): AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over
#                        every test binary (camera library, network-camera library,
#                        application, live processing) and the screenshot scripts, in
#                        build-asan/
#     thread:            ThreadSanitizer over the camera library's test binaries (core,
#                        pipeline, algo, usb, models, api, gige, gentl) and the application's
#                        camera, panel and live-processing ones, in build-tsan/
#     --bench            also builds the benchmarks and runs their smoke runs (address only;
#                        they add about a third to the build)
# The suppression files live in tests/sanitizers/; any sanitizer report fails its test.
#   JOBS  parallel build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-net.sh

mode=address
bench=OFF
for arg in "$@"; do
    case "$arg" in
    address | thread) mode=$arg ;;
    --bench) bench=ON ;;
    *)
        echo "usage: $0 [address|thread] [--bench]" >&2
        exit 2
        ;;
    esac
done
jobs=${JOBS:-$(nproc)}
case "$mode" in
address)
    dir=build-asan
    sanitize=address,undefined
    targets=()
    filter=()
    ;;
thread)
    if [[ $bench == ON ]]; then
        echo "$0: --bench goes with the address run only" >&2
        exit 2
    fi
    dir=build-tsan
    sanitize=thread
    targets=(test_camlib_core test_camlib_pipeline test_camlib_algo test_camlib_usb
             test_camlib_models test_camlib_api test_camlib_gige test_camlib_gentl
             test_app_camera test_app_panels test_imagepro_global test_imagepro_livestitch
             test_imagepro_liveedf)
    filter=(-R '^(camlib/(core|pipeline|algo|usb|models|api|gige|gentl)|app/(camera|panels)|imagepro/(global|livestitch|liveedf))/')
    ;;
esac

bash scripts/install-deps.sh
# Warnings stay warnings: some compiler warnings appear only with sanitizer instrumentation.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVEX_SANITIZE="$sanitize" \
    -DCALVEX_WERROR=OFF -DCALVEX_BUILD_BENCH="$bench"
start=$(date +%s)
if [[ ${#targets[@]} -gt 0 ]]; then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
    cmake --build "$dir" -j "$jobs"
fi
built=$(date +%s)
status=0
run_private_net run-sanitized \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --no-tests=error --timeout 900 \
    "${filter[@]}" || status=$?
end=$(date +%s)
echo "run-sanitized ($mode): build $(((built - start) / 60)) min, tests $(((end - built) / 60)) min"
exit $status
