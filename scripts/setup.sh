#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and plays with. Safe to run again: packages already
# present are left alone. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang clang-format git
  libsdl2-dev libsdl2-mixer-dev libbullet-dev libsqlite3-dev nlohmann-json3-dev libstb-dev libtweeny-dev
  libglm-dev libcurl4-openssl-dev libgtest-dev libgmock-dev libbenchmark-dev libgles-dev
  xvfb xauth libxtst-dev fonts-dejavu-core libclang-rt-14-dev python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
