#!/usr/bin/env bash
# Installs the Debian packages a step needs, when missing:
#   deps.sh build   what building and running need (make build, run, install)
#   deps.sh deb     that, and the tools that make and check the package
#   deps.sh test    all of it, and what the tests, benchmarks and fuzzing use
# A machine that has the packages of a step never touches the network for it.
# As root (or with sudo) it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

step="${1:-build}"

build=(g++ make cmake pkgconf libasound2-dev libhamlib-dev
       libnats-dev libssl-dev libcpp-httplib-dev nlohmann-json3-dev)
deb=(debhelper dpkg-dev fakeroot lintian)
test=(googletest libgtest-dev libgmock-dev libbenchmark-dev libhamlib-utils
      tmux mandoc clang clang-format libclang-rt-dev python3 locales
      nodejs nats-server socat chromium)

case "$step" in
  build) pkgs=("${build[@]}") ;;
  deb) pkgs=("${build[@]}" "${deb[@]}") ;;
  test) pkgs=("${build[@]}" "${deb[@]}" "${test[@]}") ;;
  *) echo "deps: usage: deps.sh build|deb|test" >&2; exit 2 ;;
esac

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for p in "${pkgs[@]}"; do
  installed "$p" || missing+=("$p")
done
# npm comes with some builds of nodejs and is a package of its own in Debian.
if [ "$step" = test ] && ! command -v npm >/dev/null 2>&1 && ! installed npm; then
  missing+=(npm)
fi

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

# The published ADIF parser the export test reads its files back with, and
# puppeteer-core that drives Chromium in the board's tests: for the tests
# only (tests/e2e/node_modules, not installed anywhere else).
if [ "$step" = test ]; then
  e2e="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
  if [ ! -f "$e2e/node_modules/adif-parser-ts/package.json" ] ||
     [ ! -f "$e2e/node_modules/puppeteer-core/package.json" ]; then
    echo "deps: installing the tests' packages into tests/e2e/node_modules"
    (cd "$e2e" && npm install --no-audit --no-fund --no-package-lock --silent)
  fi
fi
