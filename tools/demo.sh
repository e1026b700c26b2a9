#!/usr/bin/env bash
# The suite's main job in one command: replicate a change from one database
# into another and show both side by side.
#
# On a fresh Debian 12 machine it installs what is needed and builds the tree
# (tools/setup.sh, cmake), then works in one folder (MIRRO_DEMO_DIR, default
# <build>/demo, made anew) with three local database files opened by the
# embedded engine, so no server login is needed:
#   config.fdb   the configuration database: an empty file, then
#                "mirroinst UPGRADECFGDB" creates its tables
#   source.fdb   the application's database (table CUSTOMERS)
#   target.fdb   its replica (the same table, same starting rows)
# It describes the schema with plain SQL, installs the replication objects
# with "mirroinst CREATESYSTEMOBJ", changes rows in the source as an
# application would, runs "mirroc ONL" once and prints source and target.
# Exit code 0 when the target then equals the source.
#
# MIRRO_DEMO_PREBUILT=1 skips the set-up and the build: the programs of the
# build folder are used as they are (the test suite runs the demo so, after
# tools/test.sh has set up, built and installed everything).
# MIRRO_DEMO_FROM_PATH=1 (with MIRRO_DEMO_PREBUILT=1) runs the installed
# programs found on the PATH instead of the build folder's.
# MIRRO_DEMO_OFFLINE=1 adds an offline round: a second change travels to the
# target as a package through a shared directory (the netdir plug-in), the
# target's answer travels back.
# MIRRO_DEMO_SERVICE=1 replicates with the service instead: mirrod runs the
# task "demo" of the settings file (online, on the database event), the
# changes arrive, then a change made while it runs arrives too, and mirrod
# stops on SIGTERM. The three programs then share the database files: the
# embedded engine runs in SuperClassic mode (a firebird.conf of the demo's
# folder, through FIREBIRD).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRRO_BUILD:-$here/build}

step() { printf '\n=== %s\n' "$*"; }

if [ "${MIRRO_DEMO_PREBUILT:-}" != 1 ]; then
  step "Set-up: packages and the Firebird server"
  if [ "$(id -u)" = 0 ]; then
    bash "$here/tools/setup.sh"
  else
    sudo bash "$here/tools/setup.sh"
  fi

  step "Build"
  cmake -S "$here" -B "$build" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target mirroinst mirroc mirrod mirro_udf
  # The replication triggers call the suite's UDF library.
  bash "$here/tools/install-udf.sh" "$build"
fi

bin="$build/bin"
# A program of the suite: the build folder's, or the installed one.
program_path() {
  if [ "${MIRRO_DEMO_FROM_PATH:-}" = 1 ]; then
    command -v "$1"
  else
    echo "$bin/$1"
  fi
}
program() {
  local path
  path=$(program_path "$1")
  shift
  "$path" "$@"
}
demo=${MIRRO_DEMO_DIR:-$build/demo}
rm -rf "$demo"
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
cfg="$demo/config.fdb"
src="$demo/source.fdb"
tgt="$demo/target.fdb"
ini="$demo/mirro.conf"

# Embedded access: local files, no password. The application works as SYSDBA;
# the replicator works as REPL, whose own changes are not logged again.
export ISC_USER=SYSDBA
unset ISC_PASSWORD
service=${MIRRO_DEMO_SERVICE:-}
if [ "$service" = 1 ]; then
  # Several processes open the files at once: SuperClassic (the default
  # SuperServer mode gives a file to one process); the replication triggers
  # call the UDF library in the server's UDF folder.
  mkdir -p "$demo/firebird"
  cat > "$demo/firebird/firebird.conf" <<CONF
ServerMode = SuperClassic
UdfAccess = Restrict /usr/lib/x86_64-linux-gnu/firebird/3.0/UDF
CONF
  export FIREBIRD="$demo/firebird"
fi
isql() { isql-fb -q -b "$@"; }

step "Databases in $demo"
for db in "$cfg" "$src" "$tgt"; do
  echo "CREATE DATABASE '$db' DEFAULT CHARACTER SET UTF8;" | isql
done
for db in "$src" "$tgt"; do
  isql "$db" <<'SQL'
CREATE TABLE CUSTOMERS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), CITY VARCHAR(40));
INSERT INTO CUSTOMERS VALUES (1, 'Ada', 'London');
INSERT INTO CUSTOMERS VALUES (2, 'Blaise', 'Paris');
INSERT INTO CUSTOMERS VALUES (3, 'Carl', 'Gottingen');
COMMIT;
SQL
done

cat > "$ini" <<INI
[Mirrovan.ConfigDatabase]
DatabaseName=$cfg
User=SYSDBA
CharSet=UTF8
SQLDialect=3

; The task mirrod runs: online from the source of schema 1 into target 2,
; whenever a change is logged there (and once when it starts).
[Mirrovan.Task.demo]
ReplType=0
SchemaId=1
GroupId=1
TgtDBId=2
Scheduler.ReplOnEvent=1
INI

step "Configuration database: mirroinst UPGRADECFGDB"
program mirroinst UPGRADECFGDB "/I:$ini"

step "Schema: source database 1, target database 2, table CUSTOMERS"
isql "$cfg" <<SQL
INSERT INTO DATABASES (DBID, FILENAME, DBTYPE, NAME, ADMINUSER, CHARSET, SQLDIALECT, OBJPREFIX)
  VALUES (1, '$src', 0, 'Source', 'SYSDBA', 'UTF8', 3, 'REPL\$');
INSERT INTO DATABASES (DBID, FILENAME, DBTYPE, NAME, ADMINUSER, CHARSET, SQLDIALECT, OBJPREFIX)
  VALUES (2, '$tgt', 0, 'Target', 'SYSDBA', 'UTF8', 3, 'REPL\$');
INSERT INTO SCHEMATA (SCHEMAID, NAME, SCHEMATYPE) VALUES (1, 'Demo', 0);
INSERT INTO SCHEMADB (SCHEMAID, GROUPID, DBID, DBMASK, REPLUSER) VALUES (1, 0, 1, 0, 'REPL');
INSERT INTO SCHEMADB (SCHEMAID, GROUPID, DBID, DBMASK, REPLUSER) VALUES (1, 1, 2, 1, 'REPL');
INSERT INTO RELATIONS (SCHEMAID, GROUPID, RELATIONID, RELATIONNAME, TARGETNAME) VALUES (1, 1, 1, 'CUSTOMERS', 'CUSTOMERS');
INSERT INTO FIELDS (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, TARGETNAME) VALUES (1, 1, 1, 1, 'ID', 1, 'ID');
INSERT INTO FIELDS (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, TARGETNAME) VALUES (1, 1, 1, 2, 'NAME', 3, 'NAME');
INSERT INTO FIELDS (SCHEMAID, GROUPID, RELATIONID, FIELDID, FIELDNAME, FIELDTYPE, TARGETNAME) VALUES (1, 1, 1, 3, 'CITY', 3, 'CITY');
COMMIT;
SQL

step "Replication objects: mirroinst CREATESYSTEMOBJ"
program mirroinst CREATESYSTEMOBJ /S:1 /G:0 "/I:$ini"
program mirroinst CREATESYSTEMOBJ /S:1 /G:1 /B:2 "/I:$ini"

step "The application changes the source: one insert, one update, one delete"
isql "$src" <<'SQL'
INSERT INTO CUSTOMERS VALUES (4, 'Dorothy', 'Cambridge');
UPDATE CUSTOMERS SET CITY = 'Hanover' WHERE ID = 3;
DELETE FROM CUSTOMERS WHERE ID = 2;
COMMIT;
SQL

show() {
  isql "$1" <<'SQL' | sed -e 's/[[:space:]]*$//' -e '/^$/d'
SET HEADING OFF;
SELECT ID || ' ' || NAME || ', ' || CITY FROM CUSTOMERS ORDER BY ID;
SQL
}
side_by_side() {
  show "$src" > "$demo/source.txt"
  show "$tgt" > "$demo/target.txt"
  printf '%-40s%s\n' "source.fdb" "target.fdb"
  paste "$demo/source.txt" "$demo/target.txt" | awk -F'\t' '{ printf "%-40s%s\n", $1, $2 }'
}
side_by_side

# Waits until the target equals the source (at most five minutes).
wait_equal() {
  for _ in $(seq 1500); do
    show "$src" > "$demo/source.txt"
    show "$tgt" > "$demo/target.txt"
    cmp -s "$demo/source.txt" "$demo/target.txt" && return 0
    sleep 0.2
  done
  return 1
}

if [ "$service" = 1 ]; then
  step "Replication: mirrod runs the task \"demo\" of $ini"
  "$(program_path mirrod)" "/I:$ini" > "$demo/mirrod.out" 2>&1 &
  mirrod_pid=$!
  trap 'kill "$mirrod_pid" 2>/dev/null || true' EXIT
  wait_equal || true
else
  step "Replication: mirroc ONL"
  program mirroc ONL /S:1 /G:1 /B:2 "/I:$ini"
fi

step "Source and target after replication"
side_by_side
if cmp -s "$demo/source.txt" "$demo/target.txt"; then
  echo
  echo "demo: the target equals the source"
else
  echo
  echo "demo: the target differs from the source" >&2
  exit 1
fi

if [ "$service" = 1 ]; then
  step "The application changes the source while mirrod runs"
  isql "$src" <<'SQL'
UPDATE CUSTOMERS SET CITY = 'Bath' WHERE ID = 4;
COMMIT;
SQL
  wait_equal || true
  side_by_side
  if ! cmp -s "$demo/source.txt" "$demo/target.txt"; then
    echo "demo: the change made while mirrod runs did not arrive" >&2
    exit 1
  fi
  echo
  echo "demo: the change arrived through the database event"
  step "mirrod stops on SIGTERM; its output"
  kill -TERM "$mirrod_pid"
  code=0
  wait "$mirrod_pid" || code=$?
  trap - EXIT
  cat "$demo/mirrod.out"
  if [ "$code" != 0 ]; then
    echo "demo: mirrod ended with exit code $code" >&2
    exit 1
  fi
fi

[ "${MIRRO_DEMO_OFFLINE:-}" = 1 ] || exit 0

shared="$demo/shared"
step "Offline: the target's changes travel as packages through $shared"
mkdir -p "$shared" "$demo/offline-source" "$demo/offline-target"
isql "$cfg" <<SQL
UPDATE SCHEMADB SET OFFTRANSFER = 'netdir', OFFPARAMS = 'netdir.dropoffdir=$shared' WHERE SCHEMAID = 1 AND DBID = 2;
COMMIT;
SQL
isql "$src" <<'SQL'
INSERT INTO CUSTOMERS VALUES (5, 'Emmy', 'Erlangen');
UPDATE CUSTOMERS SET NAME = 'Ada L.' WHERE ID = 1;
COMMIT;
SQL

step "Source side: mirroc OFFS packs the changes and sends the package"
program mirroc OFFS /S:1 "/K:$demo/offline-source" "/I:$ini"
ls "$shared"
step "Target side: mirroc OFFT receives and applies the package and answers"
program mirroc OFFT /S:1 /B:2 "/K:$demo/offline-target" "/I:$ini"
step "Source side: mirroc OFFS takes the answer"
program mirroc OFFS /S:1 "/K:$demo/offline-source" "/I:$ini"

step "Source and target after the offline round"
side_by_side
if ! cmp -s "$demo/source.txt" "$demo/target.txt"; then
  echo "demo: after the offline round the target differs from the source" >&2
  exit 1
fi
if [ -n "$(ls -A "$shared")" ]; then
  echo "demo: packages are left in $shared" >&2
  exit 1
fi
echo
echo "demo: after the offline round the target equals the source"
