#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev bubblewrap
  nlohmann-json3-dev libssl-dev libbrotli-dev
  libgdk-pixbuf-2.0-dev libjpeg62-turbo-dev libasio-dev
  python3 python3-openpyxl python3-jsonschema unzip imagemagick xdg-utils
  libwebkit2gtk-4.1-dev libgtk-3-dev libgl1-mesa-dri fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth xdotool x11-utils webkit2gtk-driver chromium
  desktop-file-utils dpkg-dev libglib2.0-bin
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

command -v npm >/dev/null || missing+=(nodejs npm)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
