#!/usr/bin/env bash
# The main window at start-up with the real camera library (no camera attached): tool bars
# with their icons, the camera dock at the left, the empty tab area.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

shot_prepare real
shot_start
shot_wait
shot_geometry
png="$SHOT_OUT_DIR/main_window.png"
shot_take_settled "$png"

shot_not_blank "$png"
top=$(shot_colours "$png" "${SHOT_W}x40+${SHOT_X}+${SHOT_Y}")
((top >= 16)) || shot_fail "tool bars show only $top colours"
# The camera dock (left 320 px) differs from a same-sized part of the central tab area.
body_y=$((SHOT_Y + 80))
body_h=$((SHOT_H - 160))
left=$(convert "$png" -crop "320x${body_h}+${SHOT_X}+${body_y}" +repage -format '%#' info:)
centre=$(convert "$png" -crop "320x${body_h}+$((SHOT_X + SHOT_W - 340))+${body_y}" +repage \
    -format '%#' info:)
[[ "$left" != "$centre" ]] || shot_fail "the camera dock looks like the tab area"
echo "saved $png (window ${SHOT_W}x${SHOT_H}, $top colours in the tool bars)"
