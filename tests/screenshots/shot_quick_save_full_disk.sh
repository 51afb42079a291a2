#!/usr/bin/env bash
# A Quick Save onto a full Pictures folder while the simulated colour camera records: the user
# presses F9 (record, SER into a Videos folder with room), then F4 onto a Pictures folder on a
# file system with no free byte, reads the failure's message for six seconds while the camera
# streams on, presses Return and stops the recording (F9). One message box opens, once; the
# program's memory stays within bounds while it is up; the recording's frame stamps (the SER
# trailer) show no hole while the box was up, and no still is left in Pictures. Both folders
# are file systems of their own in a private mount namespace (root), else the script skips.
set -euo pipefail
if [[ -z "${SHOT_QUICK_SAVE_NS:-}" ]]; then
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "screenshot: skipped, no private mount namespace here"
        exit 0
    fi
    SHOT_QUICK_SAVE_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"

export CALVEX_SIMCAM=colour
shot_prepare_with sim SaveType_Video=1 SaveType_Image=0
pictures="$HOME/Pictures"
videos="$HOME/Videos"
mkdir -p "$pictures" "$videos"
mount -t tmpfs -o size=1m calvex-full "$pictures"
# About ten seconds of 1280 x 960 frames at 25 a second (3.7 MB each), in memory: a disk's speed
# plays no part; the file system takes only what is written.
mount -t tmpfs -o size=4g calvex-videos "$videos"
dd if=/dev/zero of="$pictures/.filler" bs=64k 2>/dev/null || true
quick_save_cleanup() {
    if [[ -n "$SHOT_PID" ]]; then
        kill "$SHOT_PID" 2>/dev/null || true
        wait "$SHOT_PID" 2>/dev/null || true
    fi
    umount "$pictures" "$videos" 2>/dev/null || true
    shot_cleanup
}
trap quick_save_cleanup EXIT
shot_start
shot_wait
shot_open_camera

live="$SHOT_OUT_DIR/quick_save_full_disk_live.png"
box="$SHOT_OUT_DIR/quick_save_full_disk_message.png"
shot_until 30 shot_bars_shown "$live" || shot_fail "no live picture ($SHOT_BARS bar colours):$SHOT_BAR_REPORT"

# Visible message boxes: the program's visible windows but the main window.
boxes_up() {
    local n
    n=$(xdotool search --onlyvisible --class vortelis 2>/dev/null | grep -cvx "$SHOT_WID" || true)
    echo "${n:-0}"
}
rss_kb() { ps -o rss= -p "$SHOT_PID" | tr -d ' '; }

xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key --window "$SHOT_WID" F9
shot_until 20 compgen -G "$videos/*.ser" >/dev/null || shot_fail "the recording did not start"
sleep 1
before_kb=$(rss_kb)
xdotool key --window "$SHOT_WID" F4
shot_until 20 shot_find_dialog || shot_fail "no message box for the failed quick save"
up_s=$SECONDS
most=0
while ((SECONDS - up_s < 6)); do
    n=$(boxes_up)
    ((n > most)) && most=$n
    sleep 0.25
done
after_kb=$(rss_kb)
shot_take_settled "$box"
shot_not_blank "$box"
((most == 1)) || shot_fail "$most message boxes were up at once for one failed quick save"
grown_mb=$(((after_kb - before_kb) / 1024))
((grown_mb < 300)) || shot_fail "the program grew by $grown_mb MB while the box was up"
xdotool windowfocus --sync "$SHOT_DIALOG" || true
xdotool key Return
shot_until 20 shot_dialog_gone || shot_fail "the message box stays open"
sleep 1
xdotool windowfocus --sync "$SHOT_WID" || true
xdotool key --window "$SHOT_WID" F9
ls -A "$pictures" | grep -qv '^\.filler$' && shot_fail "a still was left in Pictures: $(ls -A "$pictures")"

# The recording's layout, from its header: the colour (100 and above: three planes), width,
# height, bits per sample and the frame count, which the writer keeps right after every frame.
video=$(compgen -G "$videos/*.ser" | head -n 1)
ser_layout() {
    local colour planes sample
    read -r colour _ width height depth count < <(od -An -t u4 -w24 -j 18 -N 24 "$video")
    planes=1
    ((colour >= 100)) && planes=3
    sample=1
    ((depth > 8)) && sample=2
    frame_bytes=$((width * height * planes * sample))
}
# Finished: the file is exactly the header, the frames it counts and the trailer, a stamp
# (8 bytes, 100 ns ticks) for each of them. While it records it is the header and whole frames
# with the next one on the way, which a bound (size at least that) would take for finished.
finished() {
    ser_layout
    ((count > 0 && $(stat -c %s "$video") == 178 + count * frame_bytes + 8 * count))
}
shot_until 30 finished || shot_fail "$video was not finished with its frame stamps: $(od -An -t u4 -w24 -j 18 -N 24 "$video") $(stat -c %s "$video") $(ls -la "$videos") $(tail -5 "$SHOT_RUN/vortelis.log")"
ser_layout
read -r stamps longest_ms < <(od -An -v -t u8 -j $((178 + count * frame_bytes)) -N $((8 * count)) "$video" |
    tr -s ' ' '\n' |
    awk 'NF { n++; if (n > 1) { d = ($1 - prev) / 10000; if (d > m) m = d } prev = $1 } END { print n + 0, int(m) }')
((stamps == count)) || shot_fail "$video: $stamps frame stamps read for its $count frames"
seconds=$((SECONDS - up_s))
((count >= 25 * 6)) || shot_fail "$video holds $count frames over about $seconds s of recording"
((longest_ms <= 400)) || shot_fail "$video has a hole of $longest_ms ms"
echo "saved $live and $box: one box ($most at most), grew $grown_mb MB; $video: $count frames, $stamps stamps, longest gap $longest_ms ms"
