#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# Extra arguments go to ctest (for example: -L store).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TW_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
TW_BUILD_DIR="$build" "$root/scripts/build.sh" -DTARNWICK_STRICT=ON
cd "$build"
# Qt WebEngine refuses to start as root unless its sandbox is off.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# A private session bus with a fresh, unlocked keyring, so tests that reach
# the system key store find one even on a machine without a desktop session.
# The keyring lives in a folder of its own: a login keyring made earlier with
# another password would stay locked.
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
TW_KEYRING_HOME="$keyring_home" dbus-run-session -- bash -c '
  printf tarnwick-test | XDG_DATA_HOME="$TW_KEYRING_HOME" \
    gnome-keyring-daemon --unlock --replace --daemonize --components=secrets >/dev/null 2>&1 || true
  sleep 1
  ctest --output-on-failure --parallel "${TW_JOBS:-$(nproc)}" "$@"' ctest "$@"
