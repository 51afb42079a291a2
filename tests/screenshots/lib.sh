# Shared steps of the screenshot scripts: a run directory with the program and its libraries,
# launching it on the current X display, waiting for its window, taking and checking shots.
# Source it from a bash script that runs under an X server (xvfb-run in the test suite).
#   CALVEX_BUILD_DIR  build directory (default: build beside the sources)
# Needs xdotool and ImageMagick (scripts/install-deps.sh).

shot_src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
SHOT_BUILD_DIR=${CALVEX_BUILD_DIR:-$shot_src_dir/build}
SHOT_OUT_DIR="$SHOT_BUILD_DIR/screenshots"
SHOT_PID=""
SHOT_WID=""

shot_fail() {
    echo "screenshot: $*" >&2
    exit 1
}

# shot_prepare real|sim [profile]: a fresh run directory ($SHOT_RUN) holding vortelis, the
# network library, the string tables and the chosen camera library (real: the one of the
# output directory; sim: the simulated one in build/simcam), with home and settings inside it.
# A profile file, when given, becomes the program's settings file.
shot_prepare() {
    local kind=$1 profile=${2:-}
    local out="$SHOT_BUILD_DIR/out" cam
    case "$kind" in
    real) cam="$out/libcalvexcam.so" ;;
    sim) cam="$SHOT_BUILD_DIR/simcam/libcalvexcam.so" ;;
    *) shot_fail "shot_prepare: real or sim, not '$kind'" ;;
    esac
    [[ -x "$out/vortelis" ]] || shot_fail "no $out/vortelis: build first"
    [[ -f "$cam" ]] || shot_fail "no camera library $cam"
    command -v xdotool >/dev/null || shot_fail "xdotool not found"
    command -v import >/dev/null || shot_fail "ImageMagick not found"
    SHOT_RUN=$(mktemp -d)
    cp "$out/vortelis" "$out/libcalvexnam.so" "$SHOT_RUN/"
    cp "$cam" "$SHOT_RUN/libcalvexcam.so"
    cp -r "$out/i18n" "$SHOT_RUN/"
    [[ -f "$out/vortelis.png" ]] && cp "$out/vortelis.png" "$SHOT_RUN/"
    export HOME="$SHOT_RUN/home" XDG_CONFIG_HOME="$SHOT_RUN/config"
    export LANG=en_US.UTF-8 QT_QPA_PLATFORMTHEME=
    unset QT_QPA_PLATFORM
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$SHOT_OUT_DIR"
    if [[ -n "$profile" ]]; then
        # shellcheck disable=SC1091
        source "$SHOT_BUILD_DIR/app-identity.env"
        mkdir -p "$XDG_CONFIG_HOME/$APP_ORG_NAME"
        cp "$profile" "$XDG_CONFIG_HOME/$APP_ORG_NAME/$CFG_NAME.conf"
    fi
    trap shot_cleanup EXIT
}

# shot_prepare_with real|sim key=value...: shot_prepare with settings whose [General] group
# holds the given keys.
shot_prepare_with() {
    local kind=$1 profile
    shift
    profile=$(mktemp)
    {
        echo "[General]"
        printf '%s\n' "$@"
    } >"$profile"
    shot_prepare "$kind" "$profile"
    rm -f "$profile"
}

# Launches the program; its PID is kept, and the cleanup ends it by that PID.
shot_start() {
    "$SHOT_RUN/vortelis" >"$SHOT_RUN/vortelis.log" 2>&1 &
    SHOT_PID=$!
}

# Waits (at most 20 s) for the program's visible window and gives it the input focus; there is
# no window manager to do that.
shot_wait() {
    SHOT_WID=$(timeout 20 xdotool search --sync --onlyvisible --class vortelis | head -n 1) ||
        shot_fail "no vortelis window within 20 s: $(cat "$SHOT_RUN/vortelis.log")"
    [[ -n "$SHOT_WID" ]] || shot_fail "no vortelis window"
    xdotool windowfocus --sync "$SHOT_WID" || true
}

# shot_take out.png: the whole screen.
shot_take() {
    import -window root "$1"
}

# shot_take_settled out.png: shots until two in a row agree (at most 20), so the first paint of
# the window is complete.
shot_take_settled() {
    local prev="" sum
    for _ in $(seq 20); do
        shot_take "$1"
        sum=$(md5sum <"$1")
        [[ "$sum" == "$prev" ]] && return 0
        prev=$sum
    done
}

# shot_not_blank png: more than a flat screen (standard deviation above 0.05, 64+ colours).
shot_not_blank() {
    local sd colours
    sd=$(identify -format '%[fx:standard_deviation]' "$1")
    colours=$(identify -format '%k' "$1")
    awk -v sd="$sd" 'BEGIN { exit !(sd > 0.05) }' || shot_fail "$1 is flat (deviation $sd)"
    ((colours >= 64)) || shot_fail "$1 has only $colours colours"
}

# shot_colours png geometry: the number of distinct colours in a region (WxH+X+Y).
shot_colours() {
    convert "$1" -crop "$2" +repage -format '%k' info:
}

# shot_count_colour png geometry r,g,b: how many pixels of the region have exactly that colour.
shot_count_colour() {
    convert "$1" -crop "$2" +repage -fill black +opaque "rgb($3)" -fill white -opaque "rgb($3)" \
        -format '%[fx:round(mean*w*h)]' info:
}

# Window geometry as SHOT_X, SHOT_Y, SHOT_W, SHOT_H.
shot_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$SHOT_WID" |
        sed -n 's/^X=/SHOT_X=/p; s/^Y=/SHOT_Y=/p; s/^WIDTH=/SHOT_W=/p; s/^HEIGHT=/SHOT_H=/p')"
}

# Opens the simulated library's camera from the camera list: hovers down the left dock until the
# list's link colour rgb(0, 100, 255) shows under the pointer, then clicks. SHOT_CAM_Y is the
# line's height on the screen.
shot_open_camera() {
    local png="$SHOT_RUN/hover.png" x y
    shot_geometry
    x=$((SHOT_X + 60))
    y=$((SHOT_Y + 20))
    SHOT_CAM_Y=""
    for _ in $(seq 80); do
        xdotool mousemove --sync "$x" "$y"
        shot_take "$png"
        if (($(shot_count_colour "$png" "300x40+$SHOT_X+$((y - 20))" 0,100,255) > 0)); then
            SHOT_CAM_Y=$y
            break
        fi
        y=$((y + 4))
    done
    [[ -n "$SHOT_CAM_Y" ]] || shot_fail "no camera line under the pointer: $(cat "$SHOT_RUN/vortelis.log")"
    xdotool click 1
}

# shot_count_bars png: how many of the simulated camera's 8 bar colours cover at least
# $SHOT_BAR_MIN (default 2000) pixels in the window; SHOT_BAR_REPORT lists the counts. One
# colour histogram of the region serves all eight colours.
shot_count_bars() {
    local region="${SHOT_W}x${SHOT_H}+${SHOT_X}+${SHOT_Y}" out
    out=$(convert "$1" -crop "$region" +repage -format %c histogram:info:- | sed 's/ //g' |
        awk -F'[:(),]' -v min="${SHOT_BAR_MIN:-2000}" '
            { n[$3 "," $4 "," $5] += $1 }
            END {
                split("255,255,255 255,255,0 0,255,255 0,255,0 255,0,255 255,0,0 0,0,255 0,0,0", c, " ")
                bars = 0
                report = ""
                for (i = 1; i <= 8; ++i) {
                    v = (c[i] in n) ? n[c[i]] : 0
                    report = report " rgb(" c[i] ")=" v
                    if (v >= min)
                        ++bars
                }
                print bars
                print report
            }')
    SHOT_BAR_REPORT=${out#*$'\n'}
    echo "${out%%$'\n'*}"
}

# shot_bars_shown png: takes the window into png and succeeds when 5 or more bar colours of the
# simulated camera show; SHOT_BARS holds the count. For shot_until, while the live view starts.
SHOT_BARS=0
shot_bars_shown() {
    shot_geometry
    shot_take "$1"
    SHOT_BARS=$(shot_count_bars "$1")
    ((SHOT_BARS >= 5))
}

# The program's second visible window (a dialog or a message box), when one shows: its id in
# SHOT_DIALOG. For shot_until.
SHOT_DIALOG=""
shot_find_dialog() {
    local windows w
    SHOT_DIALOG=""
    mapfile -t windows < <(xdotool search --onlyvisible --class vortelis 2>/dev/null || true)
    for w in "${windows[@]}"; do
        [[ "$w" != "$SHOT_WID" ]] && SHOT_DIALOG=$w
    done
    [[ -n "$SHOT_DIALOG" ]]
}

# Whether the program shows its main window alone again. For shot_until.
shot_dialog_gone() {
    local windows
    mapfile -t windows < <(xdotool search --onlyvisible --class vortelis 2>/dev/null || true)
    ((${#windows[@]} == 1))
}

shot_cleanup() {
    if [[ -n "$SHOT_PID" ]]; then
        kill "$SHOT_PID" 2>/dev/null || true
        wait "$SHOT_PID" 2>/dev/null || true
    fi
    [[ -n "${SHOT_RUN:-}" ]] && rm -rf "$SHOT_RUN"
}

# shot_until seconds command...: runs the command every half second until it succeeds, for at
# most the given time (a command that is slow on a loaded machine counts against it); fails
# (status 1) when it never did. For waiting on what the window shows.
shot_until() {
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        ((SECONDS < deadline)) || return 1
        sleep 0.5
    done
}
