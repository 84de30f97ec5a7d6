#!/usr/bin/env bash
# Makes an update that installed copies of Kroa accept:
#   scripts/publish-update.sh VERSION OUTDIR [SECRET_KEY]
# builds a Release copy, installs it into a staging tree as `cmake --install` lays it out,
# packs OUTDIR/kroa-VERSION-linux-x86_64.tar.gz, signs it with minisign (a prehashed
# signature whose trusted comment holds version:VERSION) and writes OUTDIR/latest.json.
# Upload both files so that the package is found at KROA_UPDATE_BASE_URL.
#
# SECRET_KEY: minisign's secret key (default ~/.minisign/minisign.key).
# Settings, from the environment:
#   KROA_UPDATE_BASE_URL     https address the package is served from (required)
#   KROA_UPDATE_NOTES        the release notes shown on the page (default: none)
#   KROA_PUBLISH_BUILD_DIR   the build folder (default build/release); an existing one is
#                            reused as it is configured, a new one is configured Release with
#                            KROA_UPDATE_ENDPOINT and KROA_UPDATE_PUBKEY when those are set
#   KROA_PUBLISH_TREE        pack this ready tree instead of building (it must hold bin/kroa)
#   KROA_PUBLISH_ANY_VERSION 1: do not require `bin/kroa --version` to print VERSION (tests)
set -euo pipefail

usage() {
  echo "usage: $0 VERSION OUTDIR [SECRET_KEY]" >&2
  exit 64
}
fail() {
  echo "publish-update: $*" >&2
  exit 1
}

[ $# -ge 2 ] && [ $# -le 3 ] || usage
version=$1
outdir=$2
secret_key=${3:-$HOME/.minisign/minisign.key}
base_url=${KROA_UPDATE_BASE_URL:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

[[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?$ ]] ||
  fail "VERSION must be a semantic version (for example 0.6.0), not '$version'"
[[ $base_url =~ ^https://[^[:space:]]+$ ]] || fail "set KROA_UPDATE_BASE_URL to the https address the package is served from"
[ -r "$secret_key" ] || fail "no secret key at $secret_key (make one with: minisign -G)"
command -v minisign >/dev/null || fail "minisign is not installed (Debian package minisign)"
command -v python3 >/dev/null || fail "python3 is needed to write latest.json"

mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)
staging=$(mktemp -d "${TMPDIR:-/tmp}/kroa-publish-XXXXXX")
trap 'rm -rf "$staging"' EXIT

if [ -n "${KROA_PUBLISH_TREE:-}" ]; then
  tree=$KROA_PUBLISH_TREE
else
  build=${KROA_PUBLISH_BUILD_DIR:-$source_dir/build/release}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    settings=()
    if [ -n "${KROA_UPDATE_ENDPOINT:-}" ] || [ -n "${KROA_UPDATE_PUBKEY:-}" ]; then
      settings=(-DKROA_UPDATE_ENDPOINT="${KROA_UPDATE_ENDPOINT:-}" -DKROA_UPDATE_PUBKEY="${KROA_UPDATE_PUBKEY:-}")
    else
      echo "publish-update: KROA_UPDATE_ENDPOINT and KROA_UPDATE_PUBKEY are not set: the copies this update" \
        "installs will not look for further updates" >&2
    fi
    cmake -S "$source_dir/app" -B "$build" -DCMAKE_BUILD_TYPE=Release "${settings[@]}" >/dev/null
  fi
  cmake --build "$build" --target kroa -j"$(nproc)"
  tree=$staging/tree
  cmake --install "$build" --prefix "$tree" >/dev/null
fi
[ -x "$tree/bin/kroa" ] || fail "$tree/bin/kroa is missing or not executable"
if [ "${KROA_PUBLISH_ANY_VERSION:-}" != 1 ]; then
  # A package whose program reports an older version would be offered again and again.
  built=$("$tree/bin/kroa" --version) || fail "$tree/bin/kroa --version failed"
  [ "$built" = "kroa $version" ] || fail "the program says '$built', not 'kroa $version': set the version in app/CMakeLists.txt"
fi

name=kroa-$version-linux-x86_64.tar.gz
package=$outdir/$name
# The tree's root as "./", names as "./...": the form the updater unpacks.
tar -C "$tree" --owner=0 --group=0 --numeric-owner -czf "$package.tmp" .
mv "$package.tmp" "$package"
rm -f "$package.minisig"
# minisign 0.11 and later sign prehashed ("ED") by default; the manifest's writer checks it.
minisign -S -s "$secret_key" -m "$package" -x "$package.minisig" -t "version:$version"

python3 - "$version" "$base_url" "$name" "$package.minisig" "$outdir/latest.json" <<'PY'
import base64, datetime, json, os, sys
version, base_url, name, sig_file, out = sys.argv[1:]
with open(sig_file, "rb") as f:
    sig = f.read()
if base64.b64decode(sig.splitlines()[1])[:2] != b"ED":
    sys.exit("publish-update: the signature is not prehashed; use minisign 0.11 or later")
signature = base64.b64encode(sig).decode()
manifest = {
    "version": version,
    "notes": os.environ.get("KROA_UPDATE_NOTES", ""),
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": base_url.rstrip("/") + "/" + name, "signature": signature}},
}
with open(out + ".tmp", "w") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
os.replace(out + ".tmp", out)
PY
rm -f "$package.minisig"
echo "publish-update: upload $package and $outdir/latest.json to $base_url"
