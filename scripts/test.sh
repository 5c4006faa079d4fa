#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan beside the
# build folder) and runs the unit, widget, lifetime and random-walk tests
# there too.
# Extra arguments go to both ctest runs (for example: -L store).
#   TW_SANITIZE=0         skips the sanitizer build and its run
#   TW_MONKEY_SECONDS=n   how long the random walk runs (120 by default)
#   TW_MONKEY_SEED=n      replays the walk of that seed
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TW_BUILD_DIR:-$root/build}"
asan="${TW_ASAN_BUILD_DIR:-$build-asan}"
sanitize="${TW_SANITIZE:-1}"
"$root/scripts/setup.sh"
TW_BUILD_DIR="$build" "$root/scripts/build.sh" -DTARNWICK_STRICT=ON
if [ "$sanitize" = 1 ]; then
  TW_BUILD_DIR="$asan" "$root/scripts/build.sh" -DTARNWICK_STRICT=ON -DTARNWICK_SANITIZE=ON
fi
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
TW_KEYRING_HOME="$keyring_home" TW_BUILD="$build" TW_ASAN="$asan" TW_RUN_ASAN="$sanitize" \
dbus-run-session -- bash -c '
  printf tarnwick-test | XDG_DATA_HOME="$TW_KEYRING_HOME" \
    gnome-keyring-daemon --unlock --replace --daemonize --components=secrets >/dev/null 2>&1 || true
  sleep 1
  status=0
  cd "$TW_BUILD"
  ctest --output-on-failure --parallel "${TW_JOBS:-$(nproc)}" "$@" || status=1
  if [ "$TW_RUN_ASAN" = 1 ]; then
    echo "==== sanitizer build ($TW_ASAN)"
    cd "$TW_ASAN"
    ctest --output-on-failure --parallel "${TW_JOBS:-$(nproc)}" "$@" || status=1
  fi
  exit $status' ctest "$@"
