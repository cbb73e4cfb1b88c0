#!/usr/bin/env bash
# Installs what q-vel needs to build and test on Debian, when it is missing.
set -euo pipefail
packages=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libsystemd-dev libstb-dev
          libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg googletest libgtest-dev
          clang libclang-rt-dev sox xvfb xauth xdotool man-db groff-base desktop-file-utils
          tecnoballz-data circuslinux-data pulseaudio pulseaudio-utils
          lintian appstream dpkg-dev fakeroot dbus-daemon dbus-bin systemd)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
