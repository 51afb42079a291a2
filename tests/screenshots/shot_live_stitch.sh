#!/usr/bin/env bash
# Live stitching from a panning camera: the simulated library's "pan" camera is opened from the
# list and Ctrl+T starts a run; the stitch view then shows the newest frame's grade outline
# (green or yellow). A second Ctrl+T ends the run, and the cropped result carries no outline.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=pan
shot_prepare sim
shot_start
shot_wait
# The size of the maximised window the program asks for (the virtual display has no window
# manager to grant it): at 1000 x 720 the control dock leaves the view too small to show the
# whole outline.
xdotool windowmove --sync "$SHOT_WID" 0 0 || true
xdotool windowsize --sync "$SHOT_WID" 1900 1060 || xdotool windowsize "$SHOT_WID" 1900 1060
shot_open_camera

probe="$SHOT_RUN/probe.png"
running="$SHOT_OUT_DIR/live_stitch_running.png"
ended="$SHOT_OUT_DIR/live_stitch_result.png"

# The pan profile draws its large scene first: its frames fill the view with colours.
scene_shown() {
    shot_geometry
    shot_take "$probe"
    (($(shot_colours "$probe" "$((SHOT_W / 2))x$((SHOT_H / 2))+$((SHOT_X + SHOT_W / 2))+$((SHOT_Y + SHOT_H / 4))") > 2000))
}
shot_until 60 scene_shown || shot_fail "no pan frames in the view: $(cat "$SHOT_RUN/vortelis.log")"

outline() {
    local region="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}"
    echo $(($(shot_count_colour "$1" "$region" 0,255,0) + $(shot_count_colour "$1" "$region" 255,255,0)))
}
OUTLINE=0
outline_at_least() {
    shot_geometry
    shot_take "$running"
    OUTLINE=$(outline "$running")
    ((OUTLINE >= $1))
}
outline_gone() {
    shot_take "$ended"
    OUTLINE=$(outline "$ended")
    ((OUTLINE == 0))
}

xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key ctrl+t
shot_until 150 outline_at_least 1000 ||
    shot_fail "only $OUTLINE outline pixels while stitching: $(cat "$SHOT_RUN/vortelis.log")"
shot_not_blank "$running"
n=$OUTLINE

xdotool key ctrl+t
shot_until 60 outline_gone || shot_fail "$OUTLINE outline pixels after the run ended"
shot_take_settled "$ended"
shot_not_blank "$ended"
echo "saved $running ($n outline pixels) and $ended"
