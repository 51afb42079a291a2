#!/usr/bin/env bash
# A camera opened from the camera list: the simulated library's camera line is clicked, and
# the live view then shows the moving colour bars of the simulated camera.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
shot_start
shot_wait
shot_open_camera

png="$SHOT_OUT_DIR/live_camera.png"
shot_until 30 shot_bars_shown "$png" || shot_fail "only $SHOT_BARS bar colours in the window:$SHOT_BAR_REPORT"
shot_not_blank "$png"
echo "saved $png (camera line at y=$SHOT_CAM_Y, $SHOT_BARS bar colours)"
