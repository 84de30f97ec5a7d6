#!/usr/bin/env bash
# check-window-module.sh PROGRAM MODULE: the program links no desktop library (GTK, WebKit,
# GStreamer, the tray or notifications), its window module does, and every core name the
# module calls is one the program exports.
set -euo pipefail
program=$1
module=$2
desktop='lib(gtk|gdk-3|webkit|javascriptcore|gst|soup|notify|ayatana|appindicator|dbusmenu|atk)[-_.0-9a-z]*\.so'

bad=0
if found=$(ldd "$program" | grep -E "$desktop"); then
  echo "check-window-module: $program links desktop libraries:"
  echo "$found"
  bad=1
fi
# The pattern must know what the window needs, or the check above proves nothing.
for lib in libgtk-3 libwebkit2gtk-4.1 libnotify libayatana-appindicator3; do
  if ! ldd "$module" | grep -E "$desktop" | grep -q "$lib"; then
    echo "check-window-module: $module does not link $lib"
    bad=1
  fi
done

# C++ names of the core (namespace kroa) the module leaves to the program.
wanted=$(nm -D --undefined-only "$module" | awk '{print $NF}' | grep -E '^_Z(N|TVN|TIN|TSN)4kroa' | sort -u || true)
offered=$(nm -D --defined-only "$program" | awk '{print $NF}' | sort -u)
missing=$(comm -23 <(echo "$wanted") <(echo "$offered") | grep . || true)
if [ -n "$missing" ]; then
  echo "check-window-module: the program does not export what $module calls:"
  echo "$missing" | c++filt
  bad=1
fi
if [ -z "$wanted" ]; then
  echo "check-window-module: $module calls no core function; is it the window module?"
  bad=1
fi

[ "$bad" -eq 0 ] && echo "check-window-module: the program links no desktop library; the module finds the $(echo "$wanted" | wc -l) core names it calls"
exit "$bad"
