#!/usr/bin/env bash
# A depth-of-field run on the simulated camera: the camera is opened from the list and Ctrl+F
# starts the run; 3 s later the composite and the live inset show the colour bars. The inset is
# then dragged from its bottom-left corner to the top-right one and shot again.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
shot_start
shot_wait
shot_open_camera
sleep 2

first="$SHOT_OUT_DIR/live_edf.png"
moved="$SHOT_OUT_DIR/live_edf_inset_top_right.png"
xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key ctrl+f
sleep 3
shot_geometry
shot_take "$first"
shot_not_blank "$first"
bars=$(SHOT_BAR_MIN=500 shot_count_bars "$first")
((bars >= 5)) || shot_fail "only $bars bar colours in the window:$SHOT_BAR_REPORT"

# The inset sits in the view's bottom-left corner, right of the control dock; drag it from
# there to the window's top-right corner.
from_x=$((SHOT_X + SHOT_W / 3))
from_y=$((SHOT_Y + SHOT_H - 120))
xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((from_x + (SHOT_X + SHOT_W - 100 - from_x) * step / 8)) \
        $((from_y + (SHOT_Y + 160 - from_y) * step / 8))
done
xdotool mouseup 1
sleep 1
shot_take "$moved"
shot_not_blank "$moved"
echo "saved $first ($bars bar colours) and $moved"
