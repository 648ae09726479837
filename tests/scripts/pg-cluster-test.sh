#!/usr/bin/env bash
# The throwaway cluster of the test run (scripts/pg-cluster): reachable on its Unix socket
# only, with the ICU locale and passwords; stopped and removed whatever way the command ends;
# a cluster that cannot start runs nothing and fails.
#
#   pg-cluster-test.sh PATH_OF_PG_CLUSTER
set -euo pipefail
CLUSTER="$1"
PGBIN="${PELLONAR_PG_BIN:-/usr/lib/postgresql/15/bin}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Clusters of this test live in a folder of its own, so it sees none of the run's cluster.
WORK="$(mktemp -d "${TMPDIR:-/tmp}/pg-cluster-test.XXXXXXXX")"
runner=""
finish() {
  local status=$?
  # A run this test started and could not stop ends here, before its folder goes.
  if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
    [ -s "$WORK/started" ] && kill -KILL "$(cat "$WORK/started")" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf --one-file-system -- "$WORK"
  exit "$status"
}
trap finish EXIT
chmod 755 "$WORK"
export TMPDIR="$WORK"

leftovers() {
  find "$WORK" -maxdepth 1 -name 'pellonar-pg.*' | wc -l
}
server_running() {
  pgrep -f -- "-D $WORK/pellonar-pg" >/dev/null 2>&1 || pgrep -f -- "$WORK/pellonar-pg.*/data" >/dev/null 2>&1
}

# Inside: the settings the cluster was made with, and the command's own exit status.
set +e
"$CLUSTER" bash -c '
  set -e
  psql=("'"$PGBIN"'/psql" "$PELLONAR_TEST_PG" -XAtc)
  [ "$("${psql[@]}" "SHOW listen_addresses")" = "" ] || { echo "listens on TCP" >&2; exit 3; }
  [ "$("${psql[@]}" "SELECT datlocprovider::text || daticulocale FROM pg_database WHERE datname = current_database()")" = "izh-Hans-CN" ] \
    || { echo "not the ICU locale zh-Hans-CN" >&2; exit 3; }
  [ "$("${psql[@]}" "SELECT count(*) FROM pg_hba_file_rules WHERE auth_method <> '"'"'scram-sha-256'"'"'")" = "0" ] \
    || { echo "a connection is let in without a SCRAM password" >&2; exit 3; }
  if PGPASSFILE=/dev/null "'"$PGBIN"'/psql" "$PELLONAR_TEST_PG" -XAtc "SELECT 1" </dev/null >/dev/null 2>&1; then
    echo "connected without the password" >&2; exit 3
  fi
  exit 7'
status=$?
set -e
[ "$status" -eq 7 ] || fail "the command inside the cluster ended with $status, not 7"
[ "$(leftovers)" -eq 0 ] || fail "the cluster's folder stayed after the command ended"
server_running && fail "the server still runs after the command ended"

# A server that does not start: the command never runs, the script fails, nothing stays.
FAKE="$WORK/fake-bin"
mkdir "$FAKE"
ln -s "$PGBIN/initdb" "$FAKE/initdb"
ln -s "$PGBIN/postgres" "$FAKE/postgres"
printf '#!/bin/sh\necho "pg_ctl: refusing to start" >&2\nexit 1\n' >"$FAKE/pg_ctl"
chmod 755 "$FAKE" "$FAKE/pg_ctl"
set +e
PELLONAR_PG_BIN="$FAKE" "$CLUSTER" touch "$WORK/ran" 2>"$WORK/refused.log"
status=$?
set -e
[ "$status" -ne 0 ] || fail "a cluster that did not start was reported as started"
[ ! -e "$WORK/ran" ] || fail "the command ran without a cluster"
grep -q "did not start" "$WORK/refused.log" || fail "no reason was given: $(cat "$WORK/refused.log")"
[ "$(leftovers)" -eq 0 ] || fail "a cluster that did not start left its folder"

# Stopped from outside (a run cut short): the command and the server end, the folder goes.
"$CLUSTER" bash -c 'echo $$ >"$1"; exec sleep "$2"' _ "$WORK/started" "300.$$" &
runner=$!
for _ in $(seq 1 600); do
  [ -s "$WORK/started" ] && break
  sleep 0.1
done
[ -s "$WORK/started" ] || fail "the command did not start inside the cluster"
kill -TERM "$runner"
for _ in $(seq 1 200); do
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$runner" 2>/dev/null && fail "a run stopped from outside went on until its command ended"
set +e
wait "$runner"
status=$?
set -e
[ "$status" -ne 0 ] || fail "a run stopped from outside reported success"
[ "$(leftovers)" -eq 0 ] || fail "the cluster's folder stayed after the run was stopped"
server_running && fail "the server still runs after the run was stopped"
pgrep -f -- "sleep 300.$$" >/dev/null && fail "the command still runs after the run was stopped"
echo "pg-cluster: all cases passed"
