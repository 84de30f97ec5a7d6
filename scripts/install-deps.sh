#!/usr/bin/env bash
# Installs the Debian packages Kroa needs. Safe to run again: only what is missing is
# installed, and the package lists are refreshed once.
#   --run   building and running Kroa (./run.sh)
#   --test  everything: running, tests, benchmarks and tools (./test.sh, CI); the default
set -euo pipefail

usage() {
  echo "usage: $0 [--run | --test]" >&2
  exit 64
}

# Building Kroa and running it with its window.
run_packages=(
  # build
  g++ cmake make pkg-config
  # libraries
  libssl-dev nlohmann-json3-dev libglib2.0-dev libpulse-dev
  # the tunnel client's download: HTTPS, the package it comes in, its signature check; the
  # updates' packages (.tar.gz) and their minisign signatures (Ed25519 through libssl)
  libcurl4-openssl-dev libarchive-dev gpgv
  # camera clips: H.264 (libx264) in MP4
  libavformat-dev libavcodec-dev libx264-dev
  # webcams: V4L2 with libv4l2's format conversion; JPEG pictures (TurboJPEG) and Motion-JPEG
  # frames (libjpeg)
  libv4l-dev libturbojpeg0-dev libjpeg62-turbo-dev
  # the window, the tray and notifications
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  # the window plays H.264 clips through GStreamer's libav plugin, only a recommendation of
  # WebKitGTK (its WAV player, gstreamer1.0-plugins-good, comes with it)
  gstreamer1.0-libav
  # local time for day folders and file names
  tzdata
)

# Tests, benchmarks and tools, on top of the above.
test_packages=(
  # the weight converter (HDF5); the benchmark's references (XNNPACK, OpenBLAS)
  libhdf5-dev libxnnpack-dev libpthreadpool-dev libopenblas-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 python3-numpy dbus-daemon
  # the fuzz targets (scripts/fuzz.sh): clang with libFuzzer, the sanitizers' runtimes, the symbolizer
  clang-16 libclang-rt-16-dev llvm-16
  # builds again only what changed, when the CI machine keeps its cache
  ccache
  # a signing key and a signed package repository made by the download's tests; certificates
  # for the loopback stand-ins of the Cloudflare API and the update server
  gpg gpg-agent openssl
  # the update test makes its package with scripts/publish-update.sh, which signs with minisign
  minisign
  # clips read back by ffprobe and ffmpeg (and chromium, below); the colour conversion's benchmark reference
  ffmpeg libswscale-dev
  # clips read back by GStreamer, as the window plays them (gst-discoverer-1.0)
  gstreamer1.0-plugins-base-apps
  # the JPEG pictures' benchmark reference (tjbench)
  libjpeg-turbo-progs
  # the PC microphone's capture test: its own sound server, a speaking voice, a player
  pulseaudio pulseaudio-utils espeak-ng
  # tests of the window: a virtual display, a session bus, screenshots, X and D-Bus from Python
  xvfb xauth dbus dbus-x11 imagemagick xdotool python3-gi gir1.2-glib-2.0 python3-xlib libglib2.0-bin
  notification-daemon
  # the page's tests: Debian's chromium, driven by playwright-core (npm ci below)
  chromium fonts-noto-color-emoji
)
# Node from Debian only where there is none already.
command -v node >/dev/null 2>&1 || test_packages+=(nodejs npm)

[ $# -le 1 ] || usage
packages=("${run_packages[@]}")
with_tests=0
case "${1:---test}" in
  --run) ;;
  --test) packages+=("${test_packages[@]}"); with_tests=1 ;;
  *) usage ;;
esac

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
  # sudo drops the environment, so the setting goes through env.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "$with_tests" -eq 1 ] || exit 0

# playwright-core at the version tests/page/package-lock.json pins (installed again only when
# that version is not the one there); it drives the system's chromium, no browser is downloaded.
page_tests="$(cd "$(dirname "$0")/../tests/page" && pwd)"
if ! node -e 'const d = process.argv[1];
  const want = require(d + "/package-lock.json").packages["node_modules/playwright-core"].version;
  process.exit(require(d + "/node_modules/playwright-core/package.json").version === want ? 0 : 1);' \
  "$page_tests" 2>/dev/null; then
  (cd "$page_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
