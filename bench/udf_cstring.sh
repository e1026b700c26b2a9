#!/usr/bin/env bash
# Per-call cost of the string declarations of mirro_udf: String_To_Blob and
# Blob_To_String declared with CSTRING(32765) CHARACTER SET NONE (as the system
# objects declare them) against the same entry points declared with
# CSTRING(80). Each figure is the server's elapsed time of an EXECUTE BLOCK
# that makes CALLS calls; the best of ROUNDS runs is reported, next to an empty
# loop and a loop calling Bit_Not (the bare cost of a UDF call).
#
# Needs the running server with the build's mirro_udf.so installed
# (tools/install-udf.sh). Login: ISC_USER/ISC_PASSWORD, else the Debian
# package's /etc/firebird/3.0/SYSDBA.password.
#   usage: bench/udf_cstring.sh [CALLS] [ROUNDS]
set -euo pipefail
calls=${1:-100000}
rounds=${2:-5}

if [ -z "${ISC_PASSWORD:-}" ]; then
  # shellcheck disable=SC1091
  eval "$(grep -E '^ISC_(USER|PASSWORD)=' /etc/firebird/3.0/SYSDBA.password)"
fi
export ISC_USER=${ISC_USER:-SYSDBA} ISC_PASSWORD

db="/var/lib/firebird/3.0/data/mirro/bench_udf_$$.fdb"
work=$(mktemp -d)
cleanup() {
  printf 'DROP DATABASE;\n' > "$work/drop.sql"
  isql-fb -q -i "$work/drop.sql" "localhost:$db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/create.sql" <<EOF
CREATE DATABASE 'localhost:$db';
DECLARE EXTERNAL FUNCTION S2B_LONG CSTRING(32765) CHARACTER SET NONE,blob returns parameter 2 ENTRY_POINT 'String_To_Blob' MODULE_NAME 'mirro_udf';
DECLARE EXTERNAL FUNCTION S2B_80 CSTRING(80),blob returns parameter 2 ENTRY_POINT 'String_To_Blob' MODULE_NAME 'mirro_udf';
DECLARE EXTERNAL FUNCTION B2S_LONG blob returns CSTRING(32765) CHARACTER SET NONE free_it ENTRY_POINT 'Blob_To_String' MODULE_NAME 'mirro_udf';
DECLARE EXTERNAL FUNCTION B2S_80 blob returns CSTRING(80) free_it ENTRY_POINT 'Blob_To_String' MODULE_NAME 'mirro_udf';
DECLARE EXTERNAL FUNCTION BNOT integer returns integer by value ENTRY_POINT 'Bit_Not' MODULE_NAME 'mirro_udf';
COMMIT;
EOF
isql-fb -q -bail -i "$work/create.sql" >/dev/null

# Elapsed seconds of a loop whose body is $1, with S a VARCHAR of length $2.
run_loop() {
  local body=$1 length=$2
  cat > "$work/loop.sql" <<EOF
SET STATS ON;
SET TERM ^;
EXECUTE BLOCK RETURNS (N INTEGER) AS
  DECLARE I INTEGER = 0;
  DECLARE K INTEGER = 0;
  DECLARE B BLOB SUB_TYPE 0;
  DECLARE S VARCHAR(80);
  DECLARE R VARCHAR(80);
BEGIN
  S = RPAD('', $length, 'abcdefghij');
  B = S2B_80(S);
  WHILE (I < $calls) DO
  BEGIN
    $body
    I = I + 1;
  END
  N = I;
  SUSPEND;
END^
SET TERM ;^
EOF
  isql-fb -q -bail -i "$work/loop.sql" "localhost:$db" 2>&1 |
    sed -n 's/^Elapsed time *= *\([0-9.]*\) sec.*/\1/p'
}

best_of() {
  local best="" t
  for _ in $(seq "$rounds"); do
    t=$(run_loop "$1" "$2")
    [ -n "$t" ] || { echo "bench: the loop failed: $1" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
  done
  echo "$best"
}

report() {
  local name=$1 body=$2 length=$3 t
  t=$(best_of "$body" "$length")
  awk -v n="$name" -v t="$t" -v c="$calls" 'BEGIN{printf "%-34s %8.3f s  %7.2f us/call\n", n, t, t*1e6/c}'
}

echo "calls per loop: $calls, best of $rounds"
report "empty loop" "K = K;" 20
report "Bit_Not" "K = BNOT(K);" 20
for length in 20 80; do
  report "String_To_Blob CSTRING(80),    $length" "B = S2B_80(S);" $length
  report "String_To_Blob CSTRING(32765), $length" "B = S2B_LONG(S);" $length
  report "Blob_To_String CSTRING(80),    $length" "R = B2S_80(B);" $length
  report "Blob_To_String CSTRING(32765), $length" "R = B2S_LONG(B);" $length
done
