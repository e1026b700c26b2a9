#!/usr/bin/env bash
# The suite as an administrator installs it: builds the Debian packages of a
# build folder (cpack -G DEB), installs them with apt-get, runs the demo with
# the installed programs from the PATH (online, then an offline round through a
# shared directory with the netdir plug-in loaded from the installed library
# folder), removes the packages and checks that nothing of them is left but
# /etc/mirro.conf, and purges them; then an administrator's own
# /etc/mirro.conf must survive installing and purging. The example systemd
# units are checked with systemd-analyze where it exists. The demo works on
# local database files opened by the embedded engine, so the installed
# mirro_udf.so is the copy the triggers call.
#
# Usage: package-test.sh [BUILD_DIR]   (default: $MIRRO_BUILD or ./build)
# Runs as root (re-runs itself through sudo otherwise). The packages must not
# be installed before. The server's UDF library as it was before (tools/test.sh
# installs the build's) is put back at the end, byte for byte, so a running
# server keeps using the same code and needs no restart.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${MIRRO_BUILD:-$here/build}}
build=$(cd "$build" && pwd)
if [ "$(id -u)" != 0 ]; then
  exec sudo bash "$0" "$build"
fi

step() { printf '\n=== package-test: %s\n' "$*"; }
fail() {
  echo "package-test: $*" >&2
  exit 1
}

names=(mirro mirro-udf mirro-manager)
for name in "${names[@]}"; do
  if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "installed"; then
    fail "package $name is installed already; remove it first"
  fi
done

work=$(mktemp -d /tmp/mirro-package-test.XXXXXX)
udf=/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF/mirro_udf.so
[ -f "$udf" ] && cp -p "$udf" "$work/udf-before"
conf=/etc/mirro.conf
conf_before=""
[ -e "$conf" ] && conf_before=$(sha256sum < "$conf")

apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"
}
installed=()
made_conf=0
cleanup() {
  local code=$?
  ((made_conf)) && rm -f "$conf"
  if ((${#installed[@]})); then
    apt purge "${installed[@]}" >/dev/null 2>&1 || true
  fi
  # Removing mirro-udf deleted the server's copy: the one from before goes
  # back (by rename, as the server may have it mapped).
  if [ -f "$work/udf-before" ]; then
    local tmp
    tmp=$(mktemp "$(dirname "$udf")/.mirro_udf.so.XXXXXX")
    install -m 0755 "$work/udf-before" "$tmp" && mv -f "$tmp" "$udf" || code=1
  fi
  rm -rf "$work"
  exit $code
}
trap cleanup EXIT

step "cpack -G DEB in $build"
rm -rf "$build/packages"
start=$SECONDS
(cd "$build" && cpack -G DEB) > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
echo "packages built in $((SECONDS - start)) s:"
debs=()
for name in "${names[@]}"; do
  deb=$(ls "$build/packages/${name}_"*.deb 2>/dev/null | head -1)
  if [ -n "$deb" ]; then
    debs+=("$deb")
    echo "  $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  elif [ "$name" != mirro-manager ]; then
    fail "cpack made no package $name"
  fi
done

# Every path the packages bring, for the check after removal.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{ print $NF }' | sed -e 's|^\./|/|' -e 's|/$||'
done | sort -u > "$work/paths"

step "apt-get install ${debs[*]##*/}"
start=$SECONDS
for deb in "${debs[@]}"; do installed+=("$(dpkg-deb -f "$deb" Package)"); done
apt install "${debs[@]}" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }
echo "installed in $((SECONDS - start)) s"

step "The installed programs"
for program in mirroc mirroinst mirropackage2xml mirroscr; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program on the PATH"
done
mirroc /H > "$work/usage.txt" || fail "mirroc /H failed"
grep -q "Usage: mirroc" "$work/usage.txt" || fail "mirroc /H shows no usage"
plugin_dir=$(dirname "$(dpkg -L mirro | grep '/shuttle_netdir\.so$')")
[ "$plugin_dir" != /usr/bin ] || fail "the plug-ins are installed beside the programs"
for plugin in shuttle_netdir.so shuttle_ftp.so; do
  [ -f "$plugin_dir/$plugin" ] || fail "$plugin is not in $plugin_dir"
done
echo "plug-ins in $plugin_dir"
[ "$(dpkg -L mirro-udf | grep '/mirro_udf\.so$')" = "$udf" ] || fail "mirro_udf.so is not installed as $udf"
if [ -z "$conf_before" ]; then
  [ -f "$conf" ] || fail "$conf was not made from the example"
  [ "$(stat -c %a "$conf")" = 640 ] || fail "$conf has mode $(stat -c %a "$conf"), not 640"
  cmp -s "$conf" /usr/share/mirro/mirro.conf || fail "$conf is not the example"
else
  [ "$(sha256sum < "$conf")" = "$conf_before" ] || fail "the installation changed the existing $conf"
fi

if command -v systemd-analyze >/dev/null; then
  # The example units, as an administrator copies them for a task "check".
  mkdir "$work/units"
  cp /usr/share/mirro/mirroc@.service "$work/units/mirroc@check.service"
  cp /usr/share/mirro/mirroc@.timer "$work/units/mirroc@check.timer"
  systemd-analyze verify --man=no "$work/units/mirroc@check.service" "$work/units/mirroc@check.timer" ||
    fail "the example systemd units do not verify"
  echo "the example systemd units verify"
else
  echo "systemd-analyze is not installed: the example systemd units are not verified"
fi

step "The demo with the installed programs, with an offline round"
# The plug-in can only come from the installed library folder: no build
# folder on the PATH or the library path.
PATH=/usr/sbin:/usr/bin:/sbin:/bin MIRRO_DEMO_PREBUILT=1 MIRRO_DEMO_FROM_PATH=1 MIRRO_DEMO_OFFLINE=1 \
  MIRRO_DEMO_DIR="$work/demo" MIRRO_BUILD="$work/no-build" \
  env -u LD_LIBRARY_PATH bash "$here/tools/demo.sh" > "$work/demo.log" 2>&1 ||
  { cat "$work/demo.log"; fail "the demo failed with the installed programs"; }
grep -q 'Sent 1 package(s) using "netdir"' "$work/demo.log" || { cat "$work/demo.log"; fail "no package went through netdir"; }
tail -n 8 "$work/demo.log"

step "apt-get remove ${installed[*]}"
apt remove "${installed[@]}" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove failed"; }
left=()
while read -r path; do
  [ -n "$path" ] || continue
  # Folders of the system (/usr, the server's UDF folder) stay, the suite's go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == */mirro ]]; }; then left+=("$path"); fi
done < "$work/paths"
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"
[ -f "$conf" ] || fail "removing the package removed $conf"
echo "nothing left but $conf"

step "apt-get purge ${installed[*]}"
apt purge "${installed[@]}" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge failed"; }
installed=()
if [ -z "$conf_before" ]; then
  [ ! -e "$conf" ] || fail "purging left the unchanged example $conf"
else
  [ "$(sha256sum < "$conf")" = "$conf_before" ] || fail "purging changed the existing $conf"
fi

if [ -z "$conf_before" ]; then
  step "An administrator's $conf survives installing and purging"
  made_conf=1
  echo "; the administrator's settings" > "$conf"
  chmod 0600 "$conf"
  mine=$(sha256sum < "$conf")
  installed=(mirro)
  apt install "${debs[0]}" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }
  [ "$(sha256sum < "$conf")" = "$mine" ] && [ "$(stat -c %a "$conf")" = 600 ] ||
    fail "installing changed the existing $conf"
  apt purge mirro > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge failed"; }
  installed=()
  [ "$(sha256sum < "$conf")" = "$mine" ] || fail "purging removed or changed the administrator's $conf"
  rm -f "$conf"
  made_conf=0
  echo "kept as it was"
fi
echo "package-test: passed"
