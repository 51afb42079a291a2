#!/usr/bin/env bash
# The Open dialog (Ctrl+O) over a folder of pictures, with its list of file types dropped
# down: every type by its name, "All supported files" first and BMP among them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

shot_prepare real
mkdir -p "$HOME/Pictures"
convert -size 64x48 xc:teal "$HOME/Pictures/slide0001.png"
convert -size 64x48 xc:teal "$HOME/Pictures/slide0002.jpg"
convert -size 64x48 xc:teal "$HOME/Pictures/old scan.bmp"
echo "notes" >"$HOME/Pictures/notes.txt"
# The program starts its dialogs in the folder it worked in last.
profile=$(mktemp)
printf '[General]\nDefaultWorkDir=%s\n' "$HOME/Pictures" >"$profile"
source "$SHOT_BUILD_DIR/app-identity.env"
mkdir -p "$XDG_CONFIG_HOME/$APP_ORG_NAME"
cp "$profile" "$XDG_CONFIG_HOME/$APP_ORG_NAME/$CFG_NAME.conf"
rm -f "$profile"
shot_start
shot_wait

xdotool key --window "$SHOT_WID" ctrl+o
shot_until 20 shot_find_dialog || shot_fail "no open dialog after Ctrl+O: $(cat "$SHOT_RUN/vortelis.log")"
png="$SHOT_OUT_DIR/open_dialog.png"
types="$SHOT_OUT_DIR/open_dialog_types.png"
shot_take_settled "$png"
shot_not_blank "$png"

# The list of types drops down from its combo box, the middle of the dialog's last row.
eval "$(xdotool getwindowgeometry --shell "$SHOT_DIALOG" |
    sed -n 's/^X=/DX=/p; s/^Y=/DY=/p; s/^WIDTH=/DW=/p; s/^HEIGHT=/DH=/p')"
xdotool mousemove --sync $((DX + DW / 2)) $((DY + DH - 24)) click 1
# The dropped-down list is a window of its own, below the combo box and over the dialog's
# bottom edge: the screen changes there.
dropped() {
    shot_take_settled "$types"
    local below="${DW}x60+${DX}+$((DY + DH))"
    [[ "$(convert "$png" -crop "$below" +repage -format '%#' info:)" !=         "$(convert "$types" -crop "$below" +repage -format '%#' info:)" ]]
}
shot_until 20 dropped || shot_fail "the list of file types does not drop down"
echo "saved $png and $types"
