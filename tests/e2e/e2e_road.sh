#!/usr/bin/env bash
# Runs the built host with the end-to-end driver on a fresh HOME, a private
# key store and a virtual display, against a stand-in started on a free
# port, and checks the steps the driver reports.
#
# Steps that must pass; the driver stops at the first one whose screen is
# not built yet ("pending"). Add a step's name here once it passes.
required_steps=(start_shows_login sign_up enrol_second_factor create_phrase phrase_stored_under_user_key
                finish_onboarding home_shows_sidebar sidebar_opens_hub hub_opens_new_notarisation pick_two_files
                notarise_proof_only result_closes_to_hub proof_anchored_in_local_list proof_in_hub_list
                hub_opens_proof_detail rename_in_management_tab renamed_proof_in_hub
                open_proof_decrypts files_extracted_byte_for_byte container_exported_and_read french_pdf_certificate
                verifier_checks_archive
                minimise_then_restore_locks unlock unlock_returns_home sign_out
                # Public audit road (signed out).
                audit_proof_only_from_login audit_full_archive_browses_files
                sign_in_again
                # Web capture road.
                capture_list_opens capture_audit capture_first_page capture_follows_link capture_sealed
                capture_in_list capture_archive_holds_pages
                # Capture detail road.
                capture_detail_opens capture_detail_verifies capture_pdf_saved capture_package_saved
                # Public audit road: the sealed capture, audited.
                audit_capture_shows_report
                # help road
                sidebar_opens_help help_faq_in_french help_faq_in_english help_sends_bug_report
                sidebar_opens_billing buy_pack_refreshes_balance apply_referral_code
                sign_out_and_in_ten_times
                # Workspace road.
                workspace_created_through_hub workspace_joined_through_hub
                # Workspace details sheet.
                workspace_details_sheet_extracts_shared_proof workspace_member_extracts_shared_proof
                # Shared vault.
                vault_opens_above_home_and_goes_back vault_shows_the_shared_proof_and_files_it
                # two accounts on one machine
                second_account_sees_empty_hub_and_vault
                # Every sidebar entry and home tile opens its screen.
                every_entry_and_tile_opens_its_screen)
# The second run: the first account on a fresh HOME, its proof back from the cloud.
restore_steps=(restore_sign_in_on_fresh_home restore_imports_the_phrase restore_proof_back_from_the_cloud)
set -uo pipefail
host="$1" driver="$2" standin="$3"
for f in "$host" "$driver" "$standin"; do [ -e "$f" ] || { echo "not built: $f"; exit 1; }; done
for tool in xvfb-run dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)"; exit 1; }
done

home="$(mktemp -d)"
fresh_home="$(mktemp -d)"
standin_pid=""
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$home" "$fresh_home"
}
trap cleanup EXIT

debug_token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
# shellcheck source=scripts/standin_env.sh
. "$(dirname "$0")/../../scripts/standin_env.sh"
start_standin "$standin" "$home/standin.out" "$home/standin.log" --app-check-debug-token "$debug_token" || exit 1

append_standin_env "$home/.env" "$debug_token"
cat >>"$home/.env" <<ENV
TARNWICK_ADMIN_CODES=480217,3071
ENV
# Web capture road: the audit's network time and address from the stand-in.
ntp_port="$(curl -fsS "$base/__standin/ntp" | sed -n 's/.*"port": *\([0-9][0-9]*\).*/\1/p')"
[ -n "$ntp_port" ] || { echo "the stand-in gives no NTP port"; exit 1; }
printf 'NTP_SERVER_HOST=127.0.0.1\nNTP_SERVER_PORT=%s\nIP_LOOKUP_URL=%s/ip-echo\n' "$ntp_port" "$base" >>"$home/.env"

out="$home/run.out"
handoff="$home/handoff.json"
# Qt WebEngine (the capture browser) refuses to start as root with its sandbox.
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
# run_host HOME OUTPUT ROAD: the host with the driver on that HOME, with its own key store.
run_host() {
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
      -u QT_QPA_PLATFORM -u TARNWICK_DOCUMENTS_DIR -u TARNWICK_CLOSE_AFTER_STARTUP \
      TW_E2E_KEEP_CAPTURES="${TW_E2E_KEEP_CAPTURES:-}" \
      HOME="$1" TARNWICK_ENV_FILE="$home/.env" TARNWICK_E2E_DRIVER="$driver" TARNWICK_E2E_STANDIN="$base" \
      TARNWICK_E2E_HANDOFF="$handoff" TARNWICK_E2E_ROAD="$3" \
      HOST="$host" "${sandbox[@]}" \
      timeout 240 dbus-run-session -- bash -c '
        printf pw | gnome-keyring-daemon --unlock --replace --daemonize --components=secrets >/dev/null
        sleep 1
        xvfb-run -a -s "-screen 0 1920x1080x24" "$HOST"' >"$2" 2>&1
}
# fail_run OUTPUT PREFIX WHAT: says what failed, with the end of that run's output.
fail_run() { echo "$2: $3"; echo "---- output"; grep -v '^#' "$1" | tail -60; exit 1; }
# check_run OUTPUT STATUS PREFIX STEP...: the run's report, its exit status,
# every step it must pass, and no failed step.
check_run() {
  local run_out="$1" status="$2" prefix="$3" step
  shift 3
  grep '^\[E2E\]' "$run_out"
  [ "$status" -eq 0 ] || fail_run "$run_out" "$prefix" "exit status $status"
  for step in "$@"; do
    grep -q "^\[E2E\] ok $step\$" "$run_out" || fail_run "$run_out" "$prefix" "step $step did not pass"
  done
  grep -q '^\[E2E\] FAILED' "$run_out" && fail_run "$run_out" "$prefix" "a step failed"
  return 0
}

run_host "$home" "$out" main
rc=$?
check_run "$out" "$rc" FAIL "${required_steps[@]}"
fail() { fail_run "$out" FAIL "$*"; }
log="$home/.local/share/Tarnwick/tarnwick_diagnostics.log"
grep -q 'CRITICAL' "$log" 2>/dev/null && fail "a critical error was logged"
grep -q "Verrouillage de la session après pause prolongée" "$log" || fail "the relock is not in the diagnostic log"

# The first account on a fresh HOME: sign-in, phrase import, the proof back from the cloud.
[ -s "$handoff" ] || fail "the first run left no hand-off for the fresh HOME"
out2="$fresh_home/run.out"
run_host "$fresh_home" "$out2" restore
rc=$?
check_run "$out2" "$rc" "FAIL (fresh HOME)" "${restore_steps[@]}"
echo "end-to-end road: OK ($(grep -c '^\[E2E\] ok ' "$out") steps passed, $(grep -c '^\[E2E\] pending ' "$out") pending)"
