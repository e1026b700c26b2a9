#!/usr/bin/env bash
# Copies the build's mirro_udf.so into the Firebird server's UDF directory and
# makes sure the running server uses that copy.
#
# The server maps a UDF module once and keeps it while any attachment uses it;
# replacing the file (by rename) leaves such a server on the old, deleted copy,
# even for new attachments. When the server still has a replaced copy mapped,
# it is restarted (fbguard as user firebird, as tools/setup.sh starts it) and
# the script waits until it accepts connections again. Runs as root (re-runs
# itself through sudo otherwise).
set -euo pipefail
build=${1:?usage: install-udf.sh BUILD_DIR}
build=$(cd "$build" && pwd)
if [ "$(id -u)" != 0 ]; then
  exec sudo bash "$0" "$build"
fi

udf_dir=/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF
lib="$build/lib/mirro_udf.so"
installed="$udf_dir/mirro_udf.so"
[ -f "$lib" ] || { echo "install-udf: $lib is not built yet; skipping"; exit 0; }

if ! cmp -s "$lib" "$installed"; then
  # Replace by rename so a server that has the old copy mapped keeps a valid
  # file; a private temporary name keeps concurrent installs apart.
  tmp=$(mktemp "$udf_dir/.mirro_udf.so.XXXXXX")
  trap 'rm -f "$tmp"' EXIT
  install -m 0755 "$lib" "$tmp"
  mv -f "$tmp" "$installed"
  trap - EXIT
  echo "install-udf: installed $lib"
fi

server_up() {
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null
}

# True when a server process still maps a copy of the library that has been
# replaced since it was loaded by one with other contents (a package manager
# replaces the file by one with the same contents: no restart is needed then).
# A mapped copy that cannot be read counts as different.
stale_copy_mapped() {
  local pid range
  for pid in $(pidof firebird 2>/dev/null); do
    for range in $(grep -F "$installed (deleted)" "/proc/$pid/maps" 2>/dev/null | cut -d' ' -f1); do
      cmp -s "/proc/$pid/map_files/$range" "$installed" 2>/dev/null || return 0
    done
  done
  return 1
}

stale_copy_mapped || exit 0

echo "install-udf: the server still uses a replaced mirro_udf.so; restarting it"
guard_pids=$(pidof fbguard 2>/dev/null || true)
server_pids=$(pidof firebird 2>/dev/null || true)
if [ -n "$guard_pids" ]; then
  kill $guard_pids 2>/dev/null || true
fi
# Without its guardian the server is stopped directly.
[ -n "$guard_pids" ] || kill $server_pids 2>/dev/null || true
for _ in $(seq 100); do
  alive=0
  for pid in $server_pids $guard_pids; do
    kill -0 "$pid" 2>/dev/null && alive=1
  done
  ((alive)) || break
  sleep 0.1
done
for pid in $server_pids; do
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
done

install -d -o firebird -g firebird /var/run/firebird/3.0 2>/dev/null || true
# A session of its own: the server outlives the shell job that started it.
setsid runuser -u firebird -- /usr/sbin/fbguard -daemon -forever </dev/null >/dev/null 2>&1

for _ in $(seq 150); do
  server_up && break
  sleep 0.2
done
server_up || { echo "install-udf: the Firebird server does not accept connections on 127.0.0.1:3050" >&2; exit 1; }
if stale_copy_mapped; then
  echo "install-udf: the restarted server still maps a replaced mirro_udf.so" >&2
  exit 1
fi
echo "install-udf: Firebird server restarted"
