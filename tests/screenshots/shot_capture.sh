#!/usr/bin/env bash
# Capturing from the keyboard: with the simulated colour camera open, F8 takes a still and F9
# starts and, two seconds later, stops a recording; both land under the user's home.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
shot_start
shot_wait
shot_open_camera

png="$SHOT_OUT_DIR/capture.png"
shot_until 30 shot_bars_shown "$png" || shot_fail "no live picture ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"

still="$HOME/Pictures/0001.jpg"
video="$HOME/Videos/0002.mp4"
xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key --window "$SHOT_WID" F4
xdotool key --window "$SHOT_WID" F8
xdotool key --window "$SHOT_WID" F9
# The recording's length, not a wait for a result.
sleep 2
xdotool key --window "$SHOT_WID" F9

shot_until 30 test -s "$still" || shot_fail "no $still: $(ls -R "$HOME") $(cat "$SHOT_RUN/vortelis.log")"
video_done() {
    [[ -f "$video" ]] && (($(stat -c %s "$video") > 1000)) &&
        [[ "$(dd if="$video" bs=1 skip=4 count=4 2>/dev/null)" == ftyp ]]
}
shot_until 30 video_done || shot_fail "no finished $video: $(ls -lR "$HOME")"
size=$(identify -format '%m %wx%h' "$still")
[[ "$size" == "JPEG 1280x960" ]] || shot_fail "$still is $size, not a 1280x960 JPEG"

shot_take_settled "$png"
shot_not_blank "$png"
echo "saved $png ($still: $size, $video: $(stat -c %s "$video") bytes)"
