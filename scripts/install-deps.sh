#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the suite needs.
# Idempotent: asks dpkg which packages are missing and only then touches apt.
set -euo pipefail

PACKAGES=(
    # build and test
    g++ cmake ninja-build ccache pkg-config binutils libgtest-dev libgmock-dev libbenchmark-dev
    # Qt; libqt5svg5 draws the SVG icons, qttranslations5-l10n holds Qt's own texts (standard
    # dialogs, edit menus) in the interface languages
    qtbase5-dev libqt5svg5-dev libqt5svg5 qt5-image-formats-plugins qttranslations5-l10n
    # fonts for the 20 interface languages: DejaVu (Latin, Greek, Cyrillic, Arabic), WenQuanYi
    # Micro Hei (Chinese, Japanese, Korean), Loma (Thai)
    fonts-dejavu-core fonts-wqy-microhei fonts-tlwg-loma-otf fontconfig
    # OpenCV components (not libopencv-dev, which drags in MPI and VTK)
    libopencv-core-dev libopencv-imgproc-dev libopencv-features2d-dev libopencv-flann-dev
    libopencv-video-dev
    # images and files
    libexiv2-dev exiv2 libcfitsio-dev libtiff-dev
    # camera library
    libusb-1.0-0-dev libboost-dev libbz2-dev zlib1g-dev libminizip-dev nettle-dev libxml2-dev
    # video
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    # Video4Linux2 camera kind: the kernel's <linux/videodev2.h> (no Video4Linux2 library is linked)
    linux-libc-dev
    # reading exported CSV files back in tests
    python3
    # display for GUI tests and screenshots, window lookup and screen grabs
    xvfb xauth imagemagick xdotool
    # the tests' private network namespace: unshare, and ip to bring up loopback in it
    util-linux iproute2
)

missing=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$p")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then
    SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
