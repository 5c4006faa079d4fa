#!/usr/bin/env bash
# Runs the built host twice on a fresh HOME under a virtual display with a
# private key store, closing its window after start-up, and checks the
# diagnostic log, the store files and a clean exit.
set -uo pipefail
host="$1"
[ -x "$host" ] || { echo "host program not built: $host"; exit 1; }
for tool in xvfb-run dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
out="$home/run.out"

env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    -u TARNWICK_ENV_FILE -u QT_QPA_PLATFORM \
    HOME="$home" TARNWICK_CLOSE_AFTER_STARTUP=1 HOST="$host" \
    timeout 180 dbus-run-session -- bash -c '
      printf pw | gnome-keyring-daemon --unlock --replace --daemonize --components=secrets >/dev/null
      sleep 1
      xvfb-run -a "$HOST" || exit $?
      xvfb-run -a "$HOST"' >"$out" 2>&1
rc=$?

fail() { echo "FAIL: $*"; echo "---- output"; grep -v '^#' "$out" | tail -40; exit 1; }
[ "$rc" -eq 0 ] || fail "exit status $rc"

log="$home/.local/share/Tarnwick/tarnwick_diagnostics.log"
[ -f "$log" ] || fail "no diagnostic log at $log"
docs="$home/Documents/Tarnwick"
[ -f "$docs/tarnwick_secure_vault.twbox" ] || fail "no box file in $docs"
[ -f "$docs/tarnwick_secure_vault.lock" ] || fail "no lock file in $docs"
[ "$(grep -c 'Main window shown' "$out")" -eq 2 ] || fail "the window was not shown twice"
[ "$(grep -c 'entry point returned 0' "$out")" -eq 2 ] || fail "the application was not shown twice"

# Each run: the banner, then [STARTUP] 1. to 13. in order.
runs="$(grep -c 'NOUVEL APPEL DE DÉMARRAGE' "$log")"
[ "$runs" -eq 2 ] || fail "expected two runs in the log, found $runs"
awk '
  /NOUVEL APPEL DE DÉMARRAGE/ { if (run && next_step != 14) { print "run " run " stopped before step " next_step; bad = 1 } run++; next_step = 1; next }
  match($0, /\[STARTUP\] [0-9]+\./) {
    n = substr($0, RSTART + 10, RLENGTH - 11) + 0
    if (n == next_step) next_step++
    else if (n != next_step - 1) { print "run " run ": step " n " out of order (expected " next_step ")"; bad = 1 }
  }
  END { if (next_step != 14) { print "last run stopped before step " next_step; bad = 1 } exit bad }
' "$log" || fail "start-up lines out of order"
grep -q 'CRITICAL' "$log" && fail "a critical error was logged"
# The application's own folders and its log are its owner's only; the
# parents stay as the system made them.
[ "$(stat -c %a "$docs")" = 700 ] || fail "documents folder mode $(stat -c %a "$docs")"
[ "$(stat -c %a "$home/.local/share/Tarnwick")" = 700 ] || fail "support folder mode $(stat -c %a "$home/.local/share/Tarnwick")"
[ "$(stat -c %a "$log")" = 600 ] || fail "diagnostic log mode $(stat -c %a "$log")"
[ "$(stat -c %a "$home/Documents")" != 700 ] || fail "the Documents folder itself was narrowed"
echo "host black-box: OK"
