#!/usr/bin/env bash
# Installs what is missing, configures, builds and starts vortelis from the output directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target vortelis calvexcam
if [[ -n "$(cmake --build build --target help | grep -E '^calvexnam:')" ]]; then
    cmake --build build --target calvexnam
fi
exec build/out/vortelis "$@"
