#!/usr/bin/env bash
# A still opened through Ctrl+O and the file dialog: the picture (left half magenta, right half
# cyan) is drawn in its tab.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

shot_prepare real
picture="$SHOT_RUN/halves.png"
convert -size 320x480 'xc:rgb(255,0,255)' -size 320x480 'xc:rgb(0,255,255)' +append \
    "PNG24:$picture"

shot_start
shot_wait
xdotool key --clearmodifiers ctrl+o

# The file dialog is the program's second visible window.
dialog=""
for _ in $(seq 100); do
    mapfile -t windows < <(xdotool search --onlyvisible --class vortelis 2>/dev/null || true)
    for w in "${windows[@]}"; do
        [[ "$w" != "$SHOT_WID" ]] && dialog=$w
    done
    [[ -n "$dialog" ]] && break
    sleep 0.2
done
[[ -n "$dialog" ]] || shot_fail "no file dialog after Ctrl+O: $(cat "$SHOT_RUN/vortelis.log")"
xdotool windowfocus --sync "$dialog" || true
xdotool type --delay 10 "$picture"
xdotool key Return

# The picture is loaded and drawn after the dialog closes: shots until the window shows both
# halves, for at most 20 s.
png="$SHOT_OUT_DIR/image_view.png"
deadline=$((SECONDS + 20))
while :; do
    shot_geometry
    shot_take_settled "$png"
    region="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}"
    magenta=$(shot_count_colour "$png" "$region" 255,0,255)
    cyan=$(shot_count_colour "$png" "$region" 0,255,255)
    ((magenta >= 20000 && cyan >= 20000)) && break
    ((SECONDS < deadline)) || break
    sleep 0.2
done
shot_not_blank "$png"
((magenta >= 20000)) || shot_fail "only $magenta magenta pixels in the window"
((cyan >= 20000)) || shot_fail "only $cyan cyan pixels in the window"
echo "saved $png (window ${SHOT_W}x${SHOT_H}, $magenta magenta and $cyan cyan pixels)"
