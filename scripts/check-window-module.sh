#!/usr/bin/env bash
# check-window-module.sh LAUNCHER PROGRAM_MODULE WINDOW_MODULE: the launcher `kroa` links none
# of the program's libraries (it answers --version and --call alone), the program module links
# no desktop library (GTK, WebKit, GStreamer, the tray or notifications), the window module
# does, and every core name the window module calls is one the program module exports.
set -euo pipefail
launcher=$1
program=$2
module=$3
desktop='lib(gtk|gdk-3|webkit|javascriptcore|gst|soup|notify|ayatana|appindicator|dbusmenu|atk)[-_.0-9a-z]*\.so'
media='lib(avformat|avcodec|avutil|pulse|curl|archive|v4l2|turbojpeg)[-_.0-9a-z]*\.so'

bad=0
if found=$(ldd "$launcher" | grep -E "$desktop|$media"); then
  echo "check-window-module: $launcher links the program's libraries:"
  echo "$found"
  bad=1
fi
if found=$(ldd "$program" | grep -E "$desktop"); then
  echo "check-window-module: $program links desktop libraries:"
  echo "$found"
  bad=1
fi
# The patterns must know what the modules need, or the checks above prove nothing.
for lib in libavformat libpulse libcurl; do
  if ! ldd "$program" | grep -E "$media" | grep -q "$lib"; then
    echo "check-window-module: $program does not link $lib"
    bad=1
  fi
done
for lib in libgtk-3 libwebkit2gtk-4.1 libnotify libayatana-appindicator3; do
  if ! ldd "$module" | grep -E "$desktop" | grep -q "$lib"; then
    echo "check-window-module: $module does not link $lib"
    bad=1
  fi
done

# C++ names of the core (namespace kroa) the window module leaves to the program module.
wanted=$(nm -D --undefined-only "$module" | awk '{print $NF}' | grep -E '^_Z(N|TVN|TIN|TSN)4kroa' | sort -u || true)
offered=$(nm -D --defined-only "$program" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(echo "$wanted") <(echo "$offered") | grep . || true)
if [ -n "$missing" ]; then
  echo "check-window-module: $program does not export what $module calls:"
  echo "$missing" | c++filt
  bad=1
fi
if [ -z "$wanted" ]; then
  echo "check-window-module: $module calls no core function; is it the window module?"
  bad=1
fi

[ "$bad" -eq 0 ] && echo "check-window-module: the launcher links none of the program's libraries, the program module no desktop library; the window module finds the $(echo "$wanted" | wc -l) core names it calls"
exit "$bad"
