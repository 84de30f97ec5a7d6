#!/usr/bin/env bash
# Fails when a file under app/src includes a header of a folder above its own in the layer
# order (base first, shell last): lower layers never know the ones built on them.
set -euo pipefail
cd "$(dirname "$0")/../app/src"

# One line per layer, lowest first; folders on one line belong to one subsystem and may use
# each other.
layers=(
  "base"
  "platform"
  "store"
  "server live"
  "pcmic yamnet labels"
  # The camera record hands every frame to guard mode: one subsystem, one rank on purpose.
  "camera video guard"
  "web tunnel tunnel_client_download kit cloudflare_api"
  "updates"
  "application"
  "shell"
  "main.cpp program_module.cpp"
)

declare -A rank
for i in "${!layers[@]}"; do
  for f in ${layers[$i]}; do rank[$f]=$i; done
done

bad=0
include_re='#[[:space:]]*include[[:space:]]*"([^"]+)"'
while IFS= read -r line; do
  file=${line%%:*}
  [[ $line =~ $include_re ]] || continue
  target=${BASH_REMATCH[1]}
  from=${file%%/*}
  to=${target%%/*}
  [ "$to" = "$target" ] && continue  # a header beside the file, or a generated one
  if [ -z "${rank[$from]+x}" ]; then
    echo "check-includes: $file is in a folder with no layer: add it to scripts/check-includes.sh"
    bad=1; continue
  fi
  if [ -z "${rank[$to]+x}" ]; then
    echo "check-includes: $file includes \"$target\" from a folder with no layer"
    bad=1; continue
  fi
  if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    echo "check-includes: $file includes \"$target\", a layer above its own"
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.hpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . | sed 's#^\./##')

[ "$bad" -eq 0 ] && echo "check-includes: every include points down the layers"
exit "$bad"
