#!/usr/bin/env bash
# Options → Language in English and in the Thai interface: the 21 rows keep the height their
# script needs (no descender cut: "Japanese", 한국어, 简体中文, العربية), and the list scrolls,
# with the checked row in view. The options dialog is opened from its tool-bar button.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The options button is the gear of the main tool bar, to the right of the zoom list: the
# clicks walk along the bar from where it stands in the default layout until a window of the
# options dialog's fixed size (640 x 480) opens; anything else that opens is closed again.
open_options() {
    local dx geometry
    shot_geometry
    for dx in 0 -6 6 -12 12 -18 18 -24 24 -30 30; do
        xdotool mousemove --sync $((SHOT_X + 239 + dx)) $((SHOT_Y + 17)) click 1
        if shot_until 3 shot_find_dialog; then
            geometry=$(xdotool getwindowgeometry "$SHOT_DIALOG" | sed -n 's/^ *Geometry: //p')
            [[ "$geometry" == 640x480 ]] && return 0
            xdotool windowfocus --sync "$SHOT_DIALOG" key Escape || true
            shot_until 5 bash -c "! xdotool search --onlyvisible --class vortelis | grep -qvx $SHOT_WID"
        fi
    done
    return 1
}

# shot_language code png: the language page of the options dialog in that interface.
shot_language() {
    local code=$1 png=$2
    shot_prepare_with real "SettingLang=$code"
    shot_start
    shot_wait
    open_options || shot_fail "no options dialog from the tool bar ($code)"
    # The page buttons are a column at the dialog's left: the language page is the second.
    eval "$(xdotool getwindowgeometry --shell "$SHOT_DIALOG" |
        sed -n 's/^X=/DX=/p; s/^Y=/DY=/p')"
    xdotool mousemove --sync $((DX + 60)) $((DY + 51)) click 1
    sleep 0.5
    shot_take_settled "$SHOT_RUN/screen.png"
    convert "$SHOT_RUN/screen.png" -crop "640x480+$DX+$DY" +repage "$png"
    shot_not_blank "$png"
    shot_cleanup
    trap - EXIT
    SHOT_PID=""
}

shot_language en "$SHOT_OUT_DIR/language_list.png"
shot_language th "$SHOT_OUT_DIR/language_list_th.png"
echo "saved $SHOT_OUT_DIR/language_list.png and $SHOT_OUT_DIR/language_list_th.png"
