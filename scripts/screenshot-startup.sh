#!/usr/bin/env bash
# Starts vortelis from the output directory on a virtual 1920x1080 X server and saves a
# screenshot of the start-up window as startup.png (or the path given as $1).
#   BUILD_DIR   build directory holding out/ (default: build)
# Needs xvfb-run, xdotool and ImageMagick (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
shot=$(realpath -m "${1:-startup.png}")
export CALVEX_BUILD_DIR=$(realpath "${BUILD_DIR:-build}")

if [[ -z "${SHOT_UNDER_X:-}" ]]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run not found (package xvfb)" >&2; exit 1; }
    SHOT_UNDER_X=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$shot"
fi

source tests/screenshots/lib.sh
shot_prepare real
shot_start
shot_wait
shot_take_settled "$shot"
echo "saved $shot"
