#!/usr/bin/env bash
# One version everywhere: the project's (CMakeLists.txt, which --version and
# the exports take) must be the one every manual page and the Debian
# changelog name.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
version="$(sed -n 's/^project(tavo VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
bad=0
for page in "$top"/docs/man/*.1; do
  if ! head -n 1 "$page" | grep -q "^\.TH .* \"tavo $version\" "; then
    echo "versions: $(basename "$page") does not name tavo $version in its .TH line" >&2
    bad=1
  fi
done
logged="$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version 2>/dev/null || true)"
if [ "$logged" != "$version" ]; then
  echo "versions: debian/changelog is at ${logged:-?}, the project at $version" >&2
  bad=1
fi
exit $bad
