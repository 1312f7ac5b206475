#!/usr/bin/env bash
# make deb: the Debian package tavo_<version>_<arch>.deb, built by
# dpkg-buildpackage from a copy of the tree (the checkout stays clean) and
# checked by lintian, which must report no error and no warning.
#   deb.sh [OUT]      the package, its .changes and the build log in OUT
set -euo pipefail

top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-build-deb}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
jobs="${JOBS:-4}"

version="$(sed -n 's/^project(tavo VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
logged="$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)"
if [ "$version" != "$logged" ]; then
  echo "deb: debian/changelog is at $logged, the project at $version: add a changelog entry" >&2
  exit 1
fi
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"

# The sources as the checkout has them (tracked and new files, not what git
# ignores: no build trees, no demo/, no node_modules).
src="$out/src/tavo-$version"
rm -rf "$out/src"
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -C "$src" -xf -
else
  (cd "$top" && tar --exclude='./build*' --exclude=./demo --exclude=node_modules -cf - .) |
    tar -C "$src" -xf -
fi

log="$out/build.log"
echo "deb: building tavo $version for $arch (log in $log)"
if ! (cd "$src" && dpkg-buildpackage -us -uc -j"$jobs") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "deb: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi
changes="$out/src/tavo_${version}_${arch}.changes"
if ! lintian --fail-on error,warning "$changes" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log" >&2
  echo "deb: lintian found errors or warnings" >&2
  exit 1
fi
rm -f "$out"/tavo_*.deb
mv "$out/src/tavo_${version}_${arch}.deb" "$out/"
echo "deb: $out/tavo_${version}_${arch}.deb (lintian: no errors, no warnings)"
