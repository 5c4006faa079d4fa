#!/usr/bin/env bash
# Runs the built host with the random-walk driver on a fresh HOME, a private
# key store and a virtual display, against a stand-in on a free port.
#   TW_MONKEY_SECONDS  length of the walk (120 by default)
#   TW_MONKEY_SEED     the seed to replay (a fresh one otherwise, printed)
# The whole output of the last walk is kept in <log folder>/last-walk.log.
set -uo pipefail
host="$1" driver="$2" standin="$3" logs="$4"
for f in "$host" "$driver" "$standin"; do [ -e "$f" ] || { echo "not built: $f"; exit 1; }; done
for tool in xvfb-run dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done
seconds="${TW_MONKEY_SECONDS:-120}"
seed="${TW_MONKEY_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' \n')}"
mkdir -p "$logs"

home="$(mktemp -d)"
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

debug_token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# shellcheck source=scripts/standin_env.sh
. "$(dirname "$0")/../../scripts/standin_env.sh"
# The stand-in is a peer here, not under test: its own leaks are not the walk's.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  start_standin "$standin" "$home/standin.out" "$home/standin.log" --app-check-debug-token "$debug_token" || exit 1

append_standin_env "$home/.env" "$debug_token"

out="$logs/last-walk.log"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    -u QT_QPA_PLATFORM -u TARNWICK_DOCUMENTS_DIR -u TARNWICK_CLOSE_AFTER_STARTUP \
    HOME="$home" TARNWICK_ENV_FILE="$home/.env" TARNWICK_E2E_DRIVER="$driver" TARNWICK_E2E_STANDIN="$base" \
    TW_MONKEY_SEED="$seed" TW_MONKEY_SECONDS="$seconds" HOST="$host" \
    timeout --kill-after=20 $((seconds + 300)) dbus-run-session -- bash -c '
      printf pw | gnome-keyring-daemon --unlock --replace --daemonize --components=secrets >/dev/null
      sleep 1
      xvfb-run -a -s "-screen 0 1920x1080x24" "$HOST"' >"$out" 2>&1
rc=$?

fail() {
  echo "FAIL: $*"
  echo "replay: TW_MONKEY_SEED=$seed TW_MONKEY_SECONDS=$seconds ./scripts/test.sh -L monkey"
  echo "---- the walk's last events"
  grep '^\[MONKEY\]' "$out" | tail -40
  echo "---- output (full: $out)"
  grep -v '^\[MONKEY\] #' "$out" | grep -v '^#' | tail -80
  exit 1
}
grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$out" && fail "a sanitizer report"
[ "$rc" -eq 124 ] && fail "the run did not end within $((seconds + 300)) s"
[ "$rc" -eq 0 ] || fail "exit status $rc"
grep -q '^\[MONKEY\] FAILED' "$out" && fail "$(grep '^\[MONKEY\] FAILED' "$out" | head -1)"
grep -q '^\[MONKEY\] done' "$out" || fail "the walk did not finish"
log="$home/.local/share/Tarnwick/tarnwick_diagnostics.log"
# Errors the application caught and logged are reported, not failed on: a
# random walk provokes refusals a user would see too.
grep -q 'CRITICAL' "$log" 2>/dev/null && { echo "---- critical errors logged:"; grep -A3 'CRITICAL' "$log" | head -40; }
grep '^\[MONKEY\] \(seed\|done\)' "$out"
echo "random walk: OK (seed $seed, $seconds s, log $out)"
