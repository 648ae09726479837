#!/usr/bin/env bash
# Runs the administrator's route of README.md ("Running on a database server", the command
# lines between "<!-- route: begin -->" and "<!-- route: end -->"), every line as written and
# in order, against a throwaway cluster of its own, then logs in as each office's 张三.
#
#   server-route-test.sh README PELLONAR_ADMIN
#
# What a test cannot do on a real machine is done by stand-ins, with the same effect on the
# throwaway cluster: `sudo apt-get install` checks that the package is there; `sudo -u
# postgres CMD` runs CMD as the cluster's superuser; `sudo tee -a …/pg_hba.conf` appends to the
# cluster's pg_hba.conf (the office network's line allows 127.0.0.1 instead); `sudo systemctl
# restart` restarts the cluster. The cluster listens on 127.0.0.1 only (a free port, TLS with a
# self-signed certificate), and the name `server` of the URIs reaches it through PGHOSTADDR.
set -euo pipefail
README="$1"
ADMIN="$2"
PGBIN="${PELLONAR_PG_BIN:-/usr/lib/postgresql/15/bin}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

BASE="$(mktemp -d "${TMPDIR:-/tmp}/server-route-test.XXXXXXXX")"
started=0
finish() {
  local status=$?
  if [ "$started" -eq 1 ]; then
    as_owner "$PGBIN/pg_ctl" -D "$BASE/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf --one-file-system -- "$BASE"
  exit "$status"
}
trap finish EXIT
chmod 755 "$BASE"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$BASE" && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

# The commands reach the route's cluster only: nothing of the run's own cluster is inherited.
unset PGPASSFILE PGHOST PGUSER PGDATABASE PGPASSWORD PELLONAR_TEST_PG
# A free port on 127.0.0.1: one nothing answers on.
PORT=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PORT="$candidate"; break; fi
done
[ -n "$PORT" ] || fail "no free port"
mkdir "$BASE/socket" "$BASE/home"
SUPERUSER_PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
printf '%s\n' "$SUPERUSER_PASSWORD" >"$BASE/pw"
[ "$(id -u)" -eq 0 ] && chown -R postgres: "$BASE/socket" "$BASE/pw" && chown postgres: "$BASE"
as_owner "$PGBIN/initdb" -D "$BASE/data" -U postgres --pwfile="$BASE/pw" --auth=scram-sha-256 -E UTF8 \
  --locale=C.UTF-8 >"$BASE/initdb.log" 2>&1 || { cat "$BASE/initdb.log" >&2; fail "initdb"; }
rm -f "$BASE/pw"
# Only the socket lets in until the route adds the office network's line.
sed -i '/^host/d' "$BASE/data/pg_hba.conf"
openssl req -new -x509 -days 2 -nodes -subj "/CN=server" -keyout "$BASE/server.key" -out "$BASE/server.crt" \
  >/dev/null 2>&1 || fail "openssl"
[ "$(id -u)" -eq 0 ] && chown postgres: "$BASE/server.key" "$BASE/server.crt"
chmod 600 "$BASE/server.key"

start_cluster() {
  as_owner "$PGBIN/pg_ctl" -D "$BASE/data" -l "$BASE/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $PORT -c unix_socket_directories=$BASE/socket -c fsync=off \
        -c ssl=on -c ssl_cert_file=$BASE/server.crt -c ssl_key_file=$BASE/server.key" start >/dev/null \
    || { cat "$BASE/server.log" >&2; fail "the cluster did not start"; }
}
start_cluster
started=1

printf '*:*:*:postgres:%s\n' "$SUPERUSER_PASSWORD" >"$BASE/superuser.pgpass"
chmod 600 "$BASE/superuser.pgpass"

# The stand-ins, seen by every line of the route.
export BASE PORT PGBIN ADMIN
export HOME="$BASE/home" PGPORT="$PORT" PGHOSTADDR=127.0.0.1
sudo() {
  case "$1 $2" in
    "apt-get install")
      dpkg -s "${@: -1}" >/dev/null 2>&1 || { echo "stand-in: ${*: -1} is not installed" >&2; return 1; } ;;
    "-u postgres")
      shift 2
      env -u PGHOSTADDR PGHOST="$BASE/socket" PGUSER=postgres PGPASSFILE="$BASE/superuser.pgpass" "$@" ;;
    "tee -a")
      [ "$3" = /etc/postgresql/15/main/pg_hba.conf ] || { echo "stand-in: unexpected file $3" >&2; return 1; }
      sed 's|192\.168\.1\.0/24|127.0.0.1/32|' | tee -a "$BASE/data/pg_hba.conf" ;;
    "systemctl restart")
      [ "$3" = postgresql@15-main ] || { echo "stand-in: unexpected unit $3" >&2; return 1; }
      as_owner "$PGBIN/pg_ctl" -D "$BASE/data" -m fast -w stop >/dev/null
      start_cluster ;;
    *) echo "stand-in: unexpected sudo $*" >&2; return 1 ;;
  esac
}
pellonar-admin() { "$ADMIN" "$@"; }
export -f sudo pellonar-admin as_owner start_cluster

# What a command asks for on its input: the owner's password twice, each 张三's once.
input_for() {
  case "$1" in
    *"createuser"*"--pwprompt"*) printf 'OWNER-PASSWORD\nOWNER-PASSWORD\n' ;;
    *"pellonar-admin create"*office1*) printf 'office1-secret\n' ;;
    *"pellonar-admin create"*office2*) printf 'office2-secret\n' ;;
    *) : ;;
  esac
}

route="$(sed -n '/<!-- route: begin -->/,/<!-- route: end -->/p' "$README" | sed -n 's/^       //p')"
[ -n "$route" ] || fail "README.md has no route between the markers"
count=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  count=$((count + 1))
  echo "route: $line"
  if ! input_for "$line" | (cd "$BASE/home" && bash -euo pipefail -c "$line") >"$BASE/out" 2>&1; then
    cat "$BASE/out" >&2
    fail "the route's command failed: $line"
  fi
  cat "$BASE/out"
done <<<"$route"
[ "$count" -ge 10 ] || fail "only $count commands found in the route"

# Both offices work: each 张三 logs in to its own database over TLS with its own password,
# and not to the other's.
login() { # DATABASE PASSWORD
  PGPASSWORD="$2" PGPASSFILE=/dev/null psql "postgresql://server/$1?user=$1.%E5%BC%A0%E4%B8%89&sslmode=require" \
    -Atc "SELECT current_database() || ' ' || (SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid())" 2>&1
}
[ "$(login office1 office1-secret)" = "office1 true" ] || fail "office1's 张三: $(login office1 office1-secret)"
[ "$(login office2 office2-secret)" = "office2 true" ] || fail "office2's 张三: $(login office2 office2-secret)"
if login office2 office1-secret | grep -q '^office2'; then fail "office1's password opened office2"; fi
if PGPASSWORD=office1-secret PGPASSFILE=/dev/null psql "postgresql://server/office2?user=office1.%E5%BC%A0%E4%B8%89&sslmode=require" \
     -Atc "SELECT 1" >/dev/null 2>&1; then
  fail "office1's 张三 connected to office2"
fi
ls "$HOME/backups"/office1-*.dump >/dev/null 2>&1 || fail "no backup of office1 in ~/backups"
# Without CREATEROLE the owner still runs the check.
(cd "$HOME" && "$ADMIN" check "postgresql://server/office1?user=pellonar_owner&sslmode=require") || fail "check office1"
echo "PASS: the README's route ($count commands) ends with two offices working"
