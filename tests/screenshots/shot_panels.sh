#!/usr/bin/env bash
# The parameter panels of the camera dock, all expanded, with the simulated camera open: the
# dock column shows the panels' grey header bars and their controls.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# Every one of the 21 panels expanded (0) in the settings the program starts with.
profile=$(mktemp)
{
    echo "[PanelStatus]"
    for key in PanelCamList PanelCapture PanelExposure PanelBb PanelBlacklevel PanelWb \
        PanelColor PanelChroma PanelFrameSpeed PanelFlip PanelPower PanelSample PanelBitdepth \
        PanelHist PanelDfc PanelFfc PanelFpnc PanelMisc PanelTec PanelHeat PanelGain; do
        echo "$key=0"
    done
} >"$profile"

export CALVEX_SIMCAM=colour
shot_prepare sim "$profile"
rm -f "$profile"
shot_start
shot_wait
xdotool windowmove --sync "$SHOT_WID" 0 0 || true
xdotool windowsize --sync "$SHOT_WID" 1900 1060 || xdotool windowsize "$SHOT_WID" 1900 1060
shot_open_camera

png="$SHOT_OUT_DIR/panels.png"
colours=0
bars=0
# The dock column: the left 360 pixels of the window below the tool bars.
# Header bars: runs of 20 or more rows that each hold 150 or more pixels of rgb(190, 190, 190).
# Each row is averaged into one pixel of a mask of that colour, so its value times the width is
# the row's count.
panels_shown() {
    local col_w=360 col_y col_h region
    shot_geometry
    shot_take_settled "$png"
    col_y=$((SHOT_Y + 60))
    col_h=$((SHOT_H - 100))
    region="${col_w}x${col_h}+${SHOT_X}+${col_y}"
    colours=$(shot_colours "$png" "$region")
    bars=$(convert "$png" -crop "$region" +repage -fill black +opaque "rgb(190,190,190)" \
        -fill white -opaque "rgb(190,190,190)" -colorspace gray -scale "1x${col_h}!" \
        -depth 16 txt:- |
        awk -v w="$col_w" -F'[(,)]' '
            /^#/ { next }
            { count = $3 / 65535 * w
              if (count >= 150) { run++ } else { if (run >= 20) bars++; run = 0 } }
            END { if (run >= 20) bars++; print bars + 0 }')
    ((colours >= 100 && bars >= 4))
}
shot_until 60 panels_shown ||
    shot_fail "the dock column holds $colours colours and $bars header bars"
shot_not_blank "$png"
echo "saved $png ($bars header bars, $colours colours in the dock column)"
