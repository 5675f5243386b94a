#!/usr/bin/env bash
# Restarts the services of this installation by name, so that they read
# their settings anew (the setup program runs it after an export).
#
# usage: RestartService.sh [NAME...]
#   without NAME  every service of the installation
#   NAME...       only these services (e.g. tuvo.rec tuvo.user)
#
# Which services and how, decided in this order:
#   1. The main job of scripts/run runs below TUVO_ROOT (its runner's pid
#      file <TUVO_ROOT>/run/tuvo/runner/pid names a live process): the
#      request goes to that runner as a file in .../runner/restart/; the
#      runner stops the named services, starts them again (each waiting for
#      the one before it to be ready) and answers with a file beside it.
#   2. Otherwise systemctl (or the program TUVO_SYSTEMCTL names by absolute
#      path) restarts the installation's units: the files tuvo.*.service in
#      <TUVO_ROOT>/etc/systemd/system/ (without TUVO_ROOT /etc/systemd/system).
#
# Environment: TUVO_ROOT as for every program of the system;
# TUVO_RESTART_WAIT seconds to wait for the runner's answer (default 55, so
# that a caller waiting 60 s sees the answer).
#
# Exit codes:
#   0  every service named (or all of them) was restarted
#   1  a restart failed, or the runner did not answer in time (stderr says which)
#   2  usage: a name that is no service of this installation, or a bad argument
#   3  nothing to restart: no runner and no installed unit
set -uo pipefail

root="${TUVO_ROOT:-}"
root="${root%/}"
runner="$root/run/tuvo/runner"
units="$root/etc/systemd/system"
wait_s="${TUVO_RESTART_WAIT:-55}"
fail() { echo "RestartService.sh: $2" >&2; exit "$1"; }

for name in "$@"; do
  # Service names only: never an option or a path for systemctl.
  [[ "$name" =~ ^[a-z0-9][a-z0-9.-]*$ ]] || fail 2 "not a service name: '$name'"
done
[[ "$wait_s" =~ ^[0-9]+$ ]] || fail 2 "TUVO_RESTART_WAIT is not a number of seconds: '$wait_s'"

runner_pid=""
[[ -r "$runner/pid" ]] && read -r runner_pid <"$runner/pid" 2>/dev/null
if [[ "$runner_pid" =~ ^[0-9]+$ ]] && kill -0 "$runner_pid" 2>/dev/null; then
  id="$$-$RANDOM$RANDOM"
  request="$runner/restart/$id.request"
  answer="$runner/restart/$id.answer"
  # Written aside and renamed: the runner never reads half a request.
  printf '%s\n' "$@" >"$request.tmp" && mv -f "$request.tmp" "$request" ||
    fail 1 "cannot write the request $request"
  deadline=$((SECONDS + wait_s))
  while [[ ! -e "$answer" ]]; do
    if ((SECONDS >= deadline)); then
      rm -f "$request"
      fail 1 "the runner of scripts/run (pid $runner_pid) did not answer within $wait_s s"
    fi
    if ! kill -0 "$runner_pid" 2>/dev/null; then
      rm -f "$request"
      fail 1 "the runner of scripts/run (pid $runner_pid) ended before it answered"
    fi
    sleep 0.1
  done
  code=1
  message=""
  { read -r code; read -r message; } <"$answer"
  rm -f "$answer"
  [[ "$code" =~ ^[0-9]+$ ]] || code=1
  if ((code == 0)); then
    echo "RestartService.sh: $message"
    exit 0
  fi
  fail "$code" "$message"
fi

systemctl="/usr/bin/systemctl"
[[ "${TUVO_SYSTEMCTL:-}" == /* ]] && systemctl="$TUVO_SYSTEMCTL"
installed=()
for unit in "$units"/tuvo.*.service; do
  [[ -f "$unit" ]] && installed+=("$(basename "$unit" .service)")
done
if (($# == 0)); then
  ((${#installed[@]} > 0)) ||
    fail 3 "no service to restart: scripts/run is not running below TUVO_ROOT='$root' and no unit tuvo.*.service is installed in $units"
  set -- "${installed[@]}"
fi
for name in "$@"; do
  [[ -f "$units/$name.service" ]] ||
    fail 2 "$name is no service of this installation (no unit $units/$name.service, and scripts/run is not running below TUVO_ROOT='$root')"
done
status=0
for name in "$@"; do
  if ! "$systemctl" restart "$name.service"; then
    echo "RestartService.sh: $systemctl restart $name.service failed" >&2
    status=1
  fi
done
((status == 0)) && echo "RestartService.sh: restarted $*"
exit "$status"
