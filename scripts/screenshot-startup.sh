#!/usr/bin/env bash
# Starts vortelis from the output directory on a virtual 1920x1080 X server and saves a
# screenshot of the start-up window as startup.png (or the path given as $1).
#   BUILD_DIR   build directory holding out/ (default: build)
# Needs Xvfb and the Qt 5 development files (for the small grab tool built here).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
out_dir="$build_dir/out"
shot=${1:-startup.png}
[[ -x "$out_dir/vortelis" ]] || { echo "no $out_dir/vortelis: build first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb not found (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The grab tool: saves the whole screen of $DISPLAY once a top-level window is visible.
cat > "$work/grab.cpp" <<'CPP'
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
CPP
g++ -std=c++17 -fPIC -o "$work/grab" "$work/grab.cpp" $(pkg-config --cflags --libs Qt5Widgets)

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break || true
    [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break
    sleep 0.1
done

# Settings of this run stay in the work folder.
export HOME="$work" XDG_CONFIG_HOME="$work/.config"
unset QT_QPA_PLATFORM
"$out_dir/vortelis" &
app_pid=$!
sleep 3
kill -0 "$app_pid" 2>/dev/null || { echo "vortelis exited early" >&2; exit 1; }
"$work/grab" "$shot"
echo "saved $shot"
