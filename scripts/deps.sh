#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root (or with sudo) it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

pkgs=(g++ make cmake googletest libgtest-dev libgmock-dev libbenchmark-dev
      libasound2-dev libhamlib-dev libhamlib-utils tmux mandoc clang clang-format libclang-rt-dev python3 locales
      nodejs libnats-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev
      nats-server socat chromium debhelper lintian fakeroot dpkg-dev)

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm comes with some builds of nodejs and is a package of its own in Debian.
command -v npm >/dev/null 2>&1 || dpkg-query -W -f='${Status}' npm 2>/dev/null |
  grep -q "install ok installed" || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "deps: please run as root:"
    echo "  apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

# The published ADIF parser the export test reads its files back with, for
# the tests only (tests/e2e/node_modules, not installed anywhere else).
e2e="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
if [ ! -f "$e2e/node_modules/adif-parser-ts/package.json" ]; then
  echo "deps: installing the test's ADIF parser into tests/e2e/node_modules"
  (cd "$e2e" && npm install --no-audit --no-fund --no-package-lock --silent)
fi
