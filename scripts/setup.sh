#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tarnwick needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-l10n-tools
  qt6-webengine-dev qt6-pdf-dev qt6-positioning-dev qtkeychain-qt6-dev
  libssl-dev libargon2-dev libzip-dev zlib1g-dev nlohmann-json3-dev
  libcurl4-openssl-dev libphonenumber-dev libcpp-httplib-dev libpam0g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-inter fonts-firacode fonts-dejavu-core poppler-utils unzip python3-cbor2 pigz
  qt6-translations-l10n
  clang-16 libfuzzer-16-dev libclang-rt-16-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
