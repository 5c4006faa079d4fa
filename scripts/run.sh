#!/usr/bin/env bash
# Runs Tarnwick on this machine against its local stand-in peers:
# installs what is missing, builds, starts the stand-in on a free loopback
# port, writes a .env pointing the application at it, runs the application
# (under Xvfb when there is no display) and stops the stand-in afterwards.
# Extra arguments go to the application.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TW_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
TW_BUILD_DIR="$build" "$root/scripts/build.sh"

standin="$build/tools/standin/tarnwick-standin"
app="$build/src/Tarnwick"
run_dir="$build/run"
mkdir -p "$run_dir"
# Accounts and data of the stand-in survive between runs in this file.
state="${TW_STANDIN_STATE:-$run_dir/standin-state.json}"

# A fresh App Check debug secret per run, known to both sides only.
debug_token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

# shellcheck source=scripts/standin_env.sh
. "$root/scripts/standin_env.sh"
standin_pid=""
stop_standin() {
  if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}
trap stop_standin EXIT
trap 'exit 130' INT TERM
start_standin "$standin" "$run_dir/standin.out" "$run_dir/standin.log" \
  --state "$state" --app-check-debug-token "$debug_token" --exit-with-parent || exit 1
echo "run.sh: stand-in at $base (log: $run_dir/standin.log)"

# The web capture's network time: the stand-in's SNTP server on its own UDP port.
ntp_port="$(curl -fsS "$base/__standin/ntp" 2>/dev/null | sed -n 's/.*"port":\([0-9]*\).*/\1/p')"

env_file="$run_dir/.env"
umask 077
cat > "$env_file" <<ENV
# Written by scripts/run.sh for this run: every peer is the local stand-in.
ENV
append_standin_env "$env_file" "$debug_token"
cat >> "$env_file" <<ENV
IP_LOOKUP_URL=$base/ip-echo?format=json
# The administration dashboard's lock codes of this local set-up; its
# administrators are those named in TARNWICK_ADMIN_EMAILS when it is set here.
TARNWICK_ADMIN_CODES=480217,3071
TARNWICK_ADMIN_EMAILS=${TARNWICK_ADMIN_EMAILS:-}
ENV
if [ -n "$ntp_port" ]; then
  printf 'NTP_SERVER_HOST=127.0.0.1\nNTP_SERVER_PORT=%s\n' "$ntp_port" >> "$env_file"
fi
umask 022
# The application's start-up reads its .env from this path when it is set.
export TARNWICK_ENV_FILE="$env_file"

if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

cmd=("$app" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cmd=(xvfb-run -a "${cmd[@]}")
fi

status=0
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  # No desktop session: a private bus with an unlocked keyring, so the
  # application finds a key store (the recipe of scripts/test.sh). The
  # keyring file lives in the run folder, so a login keyring made elsewhere
  # with another password cannot leave it locked; it keeps the store's key
  # from one run to the next.
  mkdir -p "$run_dir/keyring"
  # The store's box belongs with that key: keep it in the run folder too, so
  # a box made under another key store is never opened with this key.
  export TARNWICK_DOCUMENTS_DIR="${TARNWICK_DOCUMENTS_DIR:-$run_dir/documents}"
  TW_KEYRING_HOME="$run_dir/keyring" dbus-run-session -- bash -c '
    printf tarnwick-run | XDG_DATA_HOME="$TW_KEYRING_HOME" \
      gnome-keyring-daemon --unlock --replace --daemonize --components=secrets >/dev/null 2>&1 || true
    sleep 1
    exec "$@"' run "${cmd[@]}" || status=$?
else
  "${cmd[@]}" || status=$?
fi
exit "$status"
