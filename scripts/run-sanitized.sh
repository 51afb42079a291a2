#!/usr/bin/env bash
# Builds the suite with sanitizers in a directory of its own and runs the tests there, in the
# same private network namespace as scripts/run-tests.sh. Run it before landing changes to
# threads, parsers or buffers; CI runs the plain build only (a sanitizer build doubles the
# compile time).
#   scripts/run-sanitized.sh [address|thread]
#     address (default): AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over
#                        every test and benchmark smoke run, in build-asan/
#     thread:            ThreadSanitizer over the camera library's test binaries (core,
#                        pipeline, usb, models, api), in build-tsan/
# The suppression files live in tests/sanitizers/; any sanitizer report fails its test.
#   JOBS  parallel build and test jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-net.sh

mode=${1:-address}
jobs=${JOBS:-$(nproc)}
case "$mode" in
address)
    dir=build-asan
    sanitize=address,undefined
    bench=ON
    targets=()
    filter=()
    ;;
thread)
    dir=build-tsan
    sanitize=thread
    bench=OFF
    targets=(test_camlib_core test_camlib_pipeline test_camlib_usb test_camlib_models
             test_camlib_api)
    filter=(-R '^camlib/(core|pipeline|usb|models|api)/')
    ;;
*)
    echo "usage: $0 [address|thread]" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh
# Warnings stay warnings: some compiler warnings appear only with sanitizer instrumentation.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVEX_SANITIZE="$sanitize" \
    -DCALVEX_WERROR=OFF -DCALVEX_BUILD_BENCH="$bench"
if [[ ${#targets[@]} -gt 0 ]]; then
    cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
else
    cmake --build "$dir" -j "$jobs"
fi
run_private_net run-sanitized \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --no-tests=error --timeout 900 \
    "${filter[@]}"
