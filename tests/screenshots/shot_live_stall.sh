#!/usr/bin/env bash
# A camera whose frames stop without going away: the simulated colour camera is opened, then
# it stops sending frames and reports the no-frame timeout. The live tab keeps the last frame
# dimmed under the line "No frames are arriving from the camera.", and the status bar's frame
# rate reads 0.0 beside it instead of the last live figure. Frames that come again clear both.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
export CALVEX_SIMCAM_STALL="$SHOT_RUN/stall"
shot_start
shot_wait
shot_open_camera

live="$SHOT_OUT_DIR/live_before_stall.png"
png="$SHOT_OUT_DIR/live_stall.png"
again="$SHOT_OUT_DIR/live_after_stall.png"
shot_until 30 shot_bars_shown "$live" || shot_fail "no live picture ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"
# Long enough for the status bar's once-a-second figures to show the live rate.
sleep 2
shot_take "$live"

touch "$CALVEX_SIMCAM_STALL"
shot_geometry
window="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}"
band="$((SHOT_W * 2 / 3))x$((SHOT_H / 6))+$((SHOT_X + SHOT_W / 3))+$((SHOT_Y + SHOT_H * 5 / 12))"
notice_shown() {
    shot_take "$png"
    (($(shot_count_colour "$png" "$band" 255,255,255) >= 100))
}
shot_until 30 notice_shown || shot_fail "no notice over the stalled view: $(cat "$SHOT_RUN/vortelis.log")"
# Past the next once-a-second look at the figures: the rate must stay at 0.0.
sleep 2
shot_take_settled "$png"
white=$(shot_count_colour "$png" "$band" 255,255,255)
((white >= 100)) || shot_fail "only $white white notice pixels in the middle of the view"
live_colours=0
for colour in 255,255,0 0,255,255 0,255,0 255,0,255 255,0,0 0,0,255; do
    live_colours=$((live_colours + $(shot_count_colour "$png" "$window" "$colour")))
done
((live_colours < 2000)) || shot_fail "$live_colours pixels still in the bars' live colours"
shot_not_blank "$png"

rm -f "$CALVEX_SIMCAM_STALL"
shot_until 30 shot_bars_shown "$again" || shot_fail "frames did not come back ($SHOT_BARS bar colours)"
# The live rate is back at the next once-a-second look.
sleep 2
shot_take "$again"
echo "saved $live, $png and $again ($white notice pixels, $live_colours pixels in live colours)"
