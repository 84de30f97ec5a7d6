#!/usr/bin/env bash
# Installs every Debian package Kroa's build, program and tests use. Safe to run again:
# only what is missing is installed, and the package lists are refreshed once.
set -euo pipefail

packages=(
  # build
  g++ cmake make pkg-config
  # libraries
  libssl-dev nlohmann-json3-dev libglib2.0-dev libpulse-dev
  # the tunnel client's download: HTTPS, the package it comes in, its signature check
  libcurl4-openssl-dev libarchive-dev gpgv
  # camera clips: H.264 (libx264) in MP4; the window plays them through GStreamer's libav
  libavformat-dev libavcodec-dev libx264-dev gstreamer1.0-libav
  # classifier weight converter (HDF5), benchmark references (XNNPACK, OpenBLAS)
  libhdf5-dev libxnnpack-dev libpthreadpool-dev libopenblas-dev
  # the window, the tray and notifications
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-numpy tzdata dbus-daemon
  # a signing key and a signed package repository made by the download's tests
  gpg gpg-agent
  # clips read back by ffprobe and ffmpeg (and chromium, below); the colour conversion's benchmark reference
  ffmpeg libswscale-dev
  # the PC microphone's capture test: its own sound server, a speaking voice, a player
  pulseaudio pulseaudio-utils espeak-ng
  # tests of the window: a virtual display, a session bus, screenshots, X and D-Bus from Python
  xvfb xauth dbus dbus-x11 imagemagick xdotool python3-gi gir1.2-glib-2.0 python3-xlib libglib2.0-bin
  notification-daemon
  # the page's tests: Debian's chromium, driven by playwright-core (npm ci below)
  chromium fonts-noto-color-emoji
)
# Node from Debian only where there is none already.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core at the version tests/page/package-lock.json pins (installed again only when
# that version is not the one there); it drives the system's chromium, no browser is downloaded.
page_tests="$(cd "$(dirname "$0")/../tests/page" && pwd)"
if ! node -e 'const d = process.argv[1];
  const want = require(d + "/package-lock.json").packages["node_modules/playwright-core"].version;
  process.exit(require(d + "/node_modules/playwright-core/package.json").version === want ? 0 : 1);' \
  "$page_tests" 2>/dev/null; then
  (cd "$page_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
