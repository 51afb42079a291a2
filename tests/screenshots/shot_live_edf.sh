#!/usr/bin/env bash
# A depth-of-field run on the simulated camera: the camera is opened from the list and Ctrl+F
# starts the run; the composite and the live inset then show the colour bars. The inset is
# then dragged from its bottom-left corner to the top-right one and shot again.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
shot_start
shot_wait
shot_open_camera

first="$SHOT_OUT_DIR/live_edf.png"
moved="$SHOT_OUT_DIR/live_edf_inset_top_right.png"
bars=0
# The live view first, so that the run has frames to stack.
SHOT_BAR_MIN=500 shot_until 30 shot_bars_shown "$first" || shot_fail "no live bars:$SHOT_BAR_REPORT"
# The run's tab opens on an empty grey canvas with the live inset in its bottom-left corner; the
# composite then fills the canvas above the inset. The inset holds all eight bars in a third of
# the window's width, where the live view shows only about four: that tells the two apart.
region_bars() {
    convert "$first" -crop "$1" +repage "$SHOT_RUN/region.png"
    SHOT_BAR_MIN=500 SHOT_X=0 SHOT_Y=0 shot_count_bars "$SHOT_RUN/region.png"
}
composite_shown() {
    shot_geometry
    shot_take "$first"
    bars=$(region_bars "$((SHOT_W * 2 / 3))x$((SHOT_H / 3))+$((SHOT_X + SHOT_W / 3))+$((SHOT_Y + 80))")
    inset=$(region_bars "$((SHOT_W * 3 / 10))x200+$((SHOT_X + SHOT_W / 3))+$((SHOT_Y + SHOT_H - 240))")
    ((bars >= 5 && inset >= 7))
}
inset=0
xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key ctrl+f
shot_until 30 composite_shown ||
    shot_fail "$bars bar colours in the composite, $inset in the inset:$SHOT_BAR_REPORT"
shot_not_blank "$first"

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
shot_take_settled "$moved"
shot_not_blank "$moved"
echo "saved $first ($bars bar colours) and $moved"
