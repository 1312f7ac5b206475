#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root (or with sudo) it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

pkgs=(g++ make cmake googletest libgtest-dev libgmock-dev libbenchmark-dev
      libasound2-dev libhamlib-dev libhamlib-utils tmux clang clang-format libclang-rt-dev python3 locales)

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
