#!/usr/bin/env bash
# Frames that stop arriving while the camera stays connected: the simulated colour camera is
# opened, then its frames stall (the library reports the no-frame timeout a second later).
# The live tab keeps the last frame, dimmed under the line "No frames are arriving from the
# camera."; the status bar is in the picture as it stands during the stall. Then the frames
# come again and the live picture is back.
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
shot_until 30 shot_bars_shown "$live" || shot_fail "no live picture ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"
# Long enough for the status bar's once-a-second figures to show the frame rate.
sleep 2
shot_take "$live"

touch "$CALVEX_SIMCAM_STALL"

# The bars are dimmed (none of the six coloured ones shows in its own colour any more) and the
# notice is white text in a dark band across the middle of the view.
live_colours=0
white=0
stalled() {
    shot_geometry
    shot_take_settled "$png"
    local window="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}" band colour
    live_colours=0
    for colour in 255,255,0 0,255,255 0,255,0 255,0,255 255,0,0 0,0,255; do
        live_colours=$((live_colours + $(shot_count_colour "$png" "$window" "$colour")))
    done
    band="$((SHOT_W * 2 / 3))x$((SHOT_H / 6))+$((SHOT_X + SHOT_W / 3))+$((SHOT_Y + SHOT_H * 5 / 12))"
    white=$(shot_count_colour "$png" "$band" 255,255,255)
    ((live_colours < 2000 && white >= 100))
}
shot_until 30 stalled ||
    shot_fail "no stall notice: $live_colours pixels in live colours, $white notice pixels"
shot_not_blank "$png"

rm -f "$CALVEX_SIMCAM_STALL"
resumed="$SHOT_OUT_DIR/live_after_stall.png"
shot_until 30 shot_bars_shown "$resumed" ||
    shot_fail "no live picture after the stall ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"
echo "saved $live, $png and $resumed ($white notice pixels, $live_colours pixels in live colours)"
