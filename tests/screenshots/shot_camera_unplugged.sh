#!/usr/bin/env bash
# A camera unplugged while it records: the simulated colour camera is opened, F9 starts a
# recording, then the camera goes away. The program says so in a message box; once that is
# closed, the live tab still holds the last frame, dimmed under the line "The camera has been
# disconnected.", the status bar has no frame rate or recording time left, and the recording
# is a finished file.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare sim
export CALVEX_SIMCAM_UNPLUG="$SHOT_RUN/unplug"
shot_start
shot_wait
shot_open_camera

live="$SHOT_OUT_DIR/camera_live_before_unplug.png"
box="$SHOT_OUT_DIR/camera_unplugged_message.png"
png="$SHOT_OUT_DIR/camera_unplugged.png"
shot_until 30 shot_bars_shown "$live" || shot_fail "no live picture ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"

xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key --window "$SHOT_WID" F9
recording() { compgen -G "$HOME/Videos/*.mp4" >/dev/null; }
shot_until 30 recording || shot_fail "no recording started: $(ls -lR "$HOME")"
# Long enough for the status bar's once-a-second figures to show the recording.
sleep 2
shot_take "$live"

touch "$CALVEX_SIMCAM_UNPLUG"

# The message box is the program's second visible window.
shot_until 30 shot_find_dialog || shot_fail "no message box after the unplug: $(cat "$SHOT_RUN/vortelis.log")"
shot_take_settled "$box"
xdotool windowfocus --sync "$SHOT_DIALOG" || true
xdotool key Return
shot_until 20 shot_dialog_gone || shot_fail "the message box stays open"

# The bars are dimmed (none of the six coloured ones shows in its own colour any more; black
# stays black, and white is the notice's) and the notice is white text in a dark band across
# the middle of the view.
shot_geometry
shot_take_settled "$png"
window="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}"
live_colours=0
for colour in 255,255,0 0,255,255 0,255,0 255,0,255 255,0,0 0,0,255; do
    live_colours=$((live_colours + $(shot_count_colour "$png" "$window" "$colour")))
done
((live_colours < 2000)) || shot_fail "$live_colours pixels still in the bars' live colours"
band="$((SHOT_W * 2 / 3))x$((SHOT_H / 6))+$((SHOT_X + SHOT_W / 3))+$((SHOT_Y + SHOT_H * 5 / 12))"
white=$(shot_count_colour "$png" "$band" 255,255,255)
((white >= 100)) || shot_fail "only $white white notice pixels in the middle of the view"
shot_not_blank "$png"

finished() {
    local video
    video=$(compgen -G "$HOME/Videos/*.mp4" | head -n 1)
    (($(stat -c %s "$video") > 1000)) && [[ "$(dd if="$video" bs=1 skip=4 count=4 2>/dev/null)" == ftyp ]]
}
shot_until 30 finished || shot_fail "the recording was not finished: $(ls -lR "$HOME/Videos")"
echo "saved $live, $box and $png ($white notice pixels, $live_colours pixels in live colours)"
