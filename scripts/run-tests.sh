#!/usr/bin/env bash
# Installs what is missing, configures, builds everything (benchmarks included) and runs
# every test plus the benchmark smoke run, inside a private network namespace where allowed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/private-net.sh

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALVEX_QUICK_TESTS=ON
cmake --build build
run_private_net run-tests \
    ctest --test-dir build --output-on-failure -j"$(nproc)" --no-tests=error --timeout 300
