#!/usr/bin/env bash
# A recording onto a disk that fills: the simulated colour camera records SER (F9) into a Videos
# folder on a file system of 16 MB, a tmpfs in a private mount namespace where one can be made
# (root), else a file size limit of 16 MB. Nobody stops it: the recording ends by itself with a
# message box that names the file, the system's words for the cause and the frames the file
# holds; once that is closed the record button says Record again and the file is a finished SER
# whose header counts its whole frames.
set -euo pipefail
if [[ -z "${SHOT_FULL_DISK_NS:-}" ]] && unshare -m --propagation private true 2>/dev/null; then
    SHOT_FULL_DISK_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare_with sim SaveType_Video=1
videos="$HOME/Videos"
mkdir -p "$videos"
if [[ -n "${SHOT_FULL_DISK_NS:-}" ]]; then
    mount -t tmpfs -o size=16m calvex-full "$videos"
    # The program goes first, then the file system, then the run directory.
    full_disk_cleanup() {
        if [[ -n "$SHOT_PID" ]]; then
            kill "$SHOT_PID" 2>/dev/null || true
            wait "$SHOT_PID" 2>/dev/null || true
        fi
        umount "$videos" 2>/dev/null || true
        shot_cleanup
    }
    trap full_disk_cleanup EXIT
    shot_start
else
    # The program ignores SIGXFSZ itself: writes past the limit fail with EFBIG.
    (
        ulimit -f $((16 * 1024))
        exec "$SHOT_RUN/vortelis" >"$SHOT_RUN/vortelis.log" 2>&1
    ) &
    SHOT_PID=$!
fi
shot_wait
shot_open_camera

live="$SHOT_OUT_DIR/record_full_disk_live.png"
box="$SHOT_OUT_DIR/record_full_disk_message.png"
png="$SHOT_OUT_DIR/record_full_disk_after.png"
shot_until 30 shot_bars_shown "$live" || shot_fail "no live picture ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"

xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key --window "$SHOT_WID" F9

# The message box is the program's second visible window; it comes without a second F9.
shot_until 60 shot_find_dialog || shot_fail "no message box when the disk filled: $(ls -l "$videos")"
shot_take_settled "$box"
shot_not_blank "$box"
xdotool windowfocus --sync "$SHOT_DIALOG" || true
xdotool key Return
shot_until 20 shot_dialog_gone || shot_fail "the message box stays open"
shot_take_settled "$png"

# The file: a SER whose header counts whole frames that are all in the file.
video=$(compgen -G "$videos/*.ser" | head -n 1) || shot_fail "no SER in $videos"
read -r width height count < <(od -An -t u4 -j 26 -N 16 "$video" | awk '{ print $1, $2, $4 }')
size=$(stat -c %s "$video")
((count > 0)) || shot_fail "$video counts no frame ($size bytes)"
((size >= 178 + width * height * 3 * count)) ||
    shot_fail "$video holds $size bytes, less than its $count frames of ${width}x$height"
echo "saved $live, $box and $png ($video: $count frames, $size bytes)"
