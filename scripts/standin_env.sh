# Sourced by scripts/run.sh, the end-to-end road and the random walk: starts
# the stand-in on a free loopback port and points the application at it.

# start_standin <binary> <out file> <log file> [stand-in arguments...]
# Sets standin_pid, port and base. Returns 1, with the stand-in's log on
# stderr, when it stops or does not report its port.
start_standin() {
  local binary="$1" out="$2" log="$3"
  shift 3
  : > "$out"
  "$binary" --port 0 "$@" > "$out" 2> "$log" &
  standin_pid=$!
  port=""
  for _ in $(seq 1 400); do
    port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9][0-9]*\).*|\1|p' "$out")"
    [ -n "$port" ] && break
    kill -0 "$standin_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "the stand-in did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  base="http://127.0.0.1:$port"
}

# append_standin_env <.env file> <App Check debug token>
# Every peer of the application is the stand-in started above.
append_standin_env() {
  cat >> "$1" <<ENV
ZEP_BACKEND_URL=$base
ARWEAVE_GATEWAY_URL=$base
ARWEAVE_DATA_GATEWAY_URL=$base
FIREBASE_PROJECT_ID=tarnwick-standin
FIREBASE_APP_ID=1:000000000000:macos:standin
FIREBASE_API_KEY=standin-api-key
FIREBASE_APPCHECK_URL=$base
FIREBASE_REMOTE_CONFIG_URL=$base
FIREBASE_APPCHECK_DEBUG_TOKEN=$2
FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:$port
FIRESTORE_EMULATOR_HOST=127.0.0.1:$port
ENV
}
