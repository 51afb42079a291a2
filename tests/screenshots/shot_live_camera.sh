#!/usr/bin/env bash
# A camera opened from the camera list: the simulated library's camera line is found by hovering
# down the left dock until the list's link colour rgb(0, 100, 255) shows, clicked, and after
# 3 s the live view shows the moving colour bars of the simulated camera.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
shot_start
shot_wait
shot_geometry

png="$SHOT_OUT_DIR/live_camera.png"
x=$((SHOT_X + 60))
y=$((SHOT_Y + 20))
found=""
for _ in $(seq 80); do
    xdotool mousemove --sync "$x" "$y"
    shot_take "$png"
    region="300x40+$((SHOT_X))+$((y - 20))"
    if (($(shot_count_colour "$png" "$region" 0,100,255) > 0)); then
        found=$y
        break
    fi
    y=$((y + 4))
done
[[ -n "$found" ]] || shot_fail "no camera line under the pointer: $(cat "$SHOT_RUN/vortelis.log")"
xdotool click 1
sleep 3

shot_geometry
shot_take_settled "$png"
shot_not_blank "$png"
region="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}"
bars=0
report=""
for colour in 255,255,255 255,255,0 0,255,255 0,255,0 255,0,255 255,0,0 0,0,255 0,0,0; do
    n=$(shot_count_colour "$png" "$region" "$colour")
    report+=" rgb($colour)=$n"
    ((n >= 2000)) && bars=$((bars + 1))
done
((bars >= 5)) || shot_fail "only $bars bar colours in the window:$report"
echo "saved $png (camera line at y=$found, $bars bar colours:$report)"
