#!/usr/bin/env bash
# The suite as a Debian administrator gets it. Builds the Debian packages of a
# build folder (cpack -G DEB) and checks them as a Debian developer would:
# - lintian finds no error, no warning and no missing hardening in any
#   package, the debug-symbol packages included; every program and library is
#   linked with relro and -z now, has the stack protector, and its debug
#   information is in the -dbgsym package;
# - an upgrade over the previous version (the same tree packaged with a lower
#   version number) keeps the administrator's edit of the conffile
#   /etc/mirro.conf, its group mirro and mode 0640;
# - the system user mirro, its folders /var/lib/mirro and /var/log/mirro, the
#   units in the system unit folder (systemd-analyze verify, and a security
#   exposure rated "OK" or better); the installed programs and the demo with
#   an offline round through the netdir plug-in from the installed library
#   folder (the demo works on local database files opened by the embedded
#   engine, so the installed mirro_udf.so is the copy the triggers call);
# - installing enables no unit; removal leaves only the conffile and the data
#   folders, and the units an administrator enabled are gone with it; purge
#   removes those too, with the links of the enabled units;
# - an administrator's /etc/mirro.conf that was there before the package is
#   kept, and a conffile the administrator deleted stays deleted.
# The maintainer scripts run without systemd as PID 1 here, as in a container.
#
# Usage: package-test.sh [BUILD_DIR]   (default: $MIRRO_BUILD or ./build)
# Runs as root (re-runs itself through sudo otherwise). The packages must not
# be installed before. An /etc/mirro.conf of the machine is set aside during
# the test and put back afterwards, and so is the server's UDF library
# (tools/test.sh installs the build's), byte for byte, so a running server
# keeps using the same code and needs no restart.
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
    fail "package $name is installed already; purge it first"
  fi
done
conf=/etc/mirro.conf
if dpkg-statoverride --list "$conf" >/dev/null; then
  fail "a dpkg-statoverride for $conf is left from an earlier installation; remove it first"
fi

work=$(mktemp -d /tmp/mirro-package-test.XXXXXX)
udf=/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF/mirro_udf.so
[ -f "$udf" ] && cp -p "$udf" "$work/udf-before"
[ -e "$conf" ] && mv "$conf" "$work/conf-before"

apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@" </dev/null
}
# apt with its output kept for a failure
apt_step() {
  apt "$@" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get $* failed"; }
}
cleanup() {
  local code=$?
  local installed=()
  for name in "${names[@]}"; do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -qv "not-installed" && installed+=("$name")
  done
  if ((${#installed[@]})); then
    apt purge "${installed[@]}" >/dev/null 2>&1 || true
  fi
  rm -f "$conf"
  [ -e "$work/conf-before" ] && mv "$work/conf-before" "$conf"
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
mapfile -t ddebs < <(ls "$build"/packages/*-dbgsym_*.ddeb 2>/dev/null)
((${#ddebs[@]} == ${#debs[@]})) || fail "${#ddebs[@]} debug-symbol packages for ${#debs[@]} packages"
echo "  and ${ddebs[*]##*/}"
version=$(dpkg-deb -f "${debs[0]}" Version)

step "lintian"
start=$SECONDS
# lintian reads the packages as an unprivileged user.
cp "${debs[@]}" "${ddebs[@]}" "$work/" && chmod a+rx "$work" && chmod a+r "$work"/*.deb "$work"/*.ddeb
(cd "$work" && runuser -u nobody -- lintian --fail-on error,warning --display-level '>=info' \
  "${debs[@]##*/}" "${ddebs[@]##*/}") > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
# Its hardening tags (a binary without fortified functions, without -z now)
# are only informational: they count here too.
! grep -E '^[EW]: |hardening-' "$work/lintian.log" || fail "lintian reports errors, warnings or missing hardening"
echo "no error, no warning, no missing hardening ($((SECONDS - start)) s)"

step "Debian's build flags and the debug-symbol packages"
for deb in "${debs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  rm -rf "$work/tree" "$work/dbg"
  dpkg-deb -x "$deb" "$work/tree"
  dpkg-deb -x "$build/packages/${name}-dbgsym_${version}_"*.ddeb "$work/dbg"
  while read -r elf; do
    file=${elf#"$work/tree"}
    # (the output in a variable: grep -q would end readelf early, a failure
    # under pipefail)
    headers=$(readelf -dlSW --dyn-syms "$elf" 2>/dev/null)
    grep -q 'BIND_NOW' <<< "$headers" || fail "$file is not linked with -z now"
    grep -q 'GNU_RELRO' <<< "$headers" || fail "$file is not linked with -z relro"
    grep -q '__stack_chk_fail' <<< "$headers" || fail "$file has no stack protector"
    ! grep -q '\.debug_info' <<< "$headers" || fail "$file keeps its debug information"
    id=$(readelf -n "$elf" | sed -n 's/^ *Build ID: *//p')
    debug="$work/dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    [ -n "$id" ] && [ -f "$debug" ] && grep -q '\.debug_info' <<< "$(readelf -SW "$debug" 2>/dev/null)" ||
      fail "the debug information of $file is not in ${name}-dbgsym"
    echo "  $file"
  done < <(find "$work/tree" -type f \( -perm -u+x -o -name '*.so' \) -exec sh -c 'head -c4 "$1" | grep -q ELF' sh {} \; -print)
done

# Every path the packages bring, for the checks after removal.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{ print $NF }' | sed -e 's|^\./|/|' -e 's|/$||'
done | sort -u > "$work/paths"

step "The previous version ${version}~previous of mirro, then an upgrade to $version"
# The same files with a lower version number, so the test needs no old build.
dpkg-deb -R "${debs[0]}" "$work/previous"
sed -i "s/^Version: .*/Version: ${version}~previous/" "$work/previous/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/previous" "$work/mirro_previous.deb" >/dev/null
rm -rf "$work/previous"
apt_step install "$work/mirro_previous.deb"
getent passwd mirro | grep -q ':/var/lib/mirro:' || fail "no system user mirro with home /var/lib/mirro"
[ "$(id -gn mirro)" = mirro ] || fail "the user mirro is not in the group mirro"
for dir in /var/lib/mirro /var/log/mirro; do
  [ "$(stat -c '%U:%G %a' "$dir")" = "mirro:mirro 750" ] || fail "$dir is $(stat -c '%U:%G %a' "$dir")"
done
[ "$(stat -c '%U:%G %a' "$conf")" = "root:mirro 640" ] || fail "$conf is $(stat -c '%U:%G %a' "$conf")"
dpkg-query -W -f='${Conffiles}\n' mirro | grep -q "^ $conf " || fail "$conf is no conffile of mirro"
cmp -s "$conf" "$here/packaging/mirro.conf" || fail "$conf is not the example settings file"
echo "user mirro, $conf root:mirro 0640 (a conffile), /var/lib/mirro and /var/log/mirro mirro:mirro 0750"
echo "; the administrator's edit" >> "$conf"
edited=$(sha256sum < "$conf")
start=$SECONDS
installed=()
for deb in "${debs[@]}"; do installed+=("$(dpkg-deb -f "$deb" Package)"); done
apt_step install "${debs[@]}"
[ "$(dpkg-query -W -f='${Version}' mirro)" = "$version" ] || fail "mirro was not upgraded to $version"
[ "$(sha256sum < "$conf")" = "$edited" ] || fail "the upgrade lost the administrator's edit of $conf"
[ "$(stat -c '%U:%G %a' "$conf")" = "root:mirro 640" ] || fail "after the upgrade $conf is $(stat -c '%U:%G %a' "$conf")"
echo "upgraded in $((SECONDS - start)) s, with the edit of $conf kept (root:mirro 0640)"

step "The installed programs and units"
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
for program in $(dpkg -L "${installed[@]}" | grep '^/usr/bin/'); do
  man -w "$(basename "$program")" >/dev/null 2>&1 || fail "$program has no manual page"
done
man -w 5 mirro.conf >/dev/null 2>&1 || fail "mirro.conf has no manual page"
echo "every program has its manual page"

units=$(dpkg -L mirro | grep -E '^/lib/systemd/system/[^/]+\.(service|timer)$')
[ -n "$units" ] || fail "mirro installs no systemd units in /lib/systemd/system"
mkdir "$work/units"
for unit in $units; do
  # A template is checked as the instance "check".
  name=$(basename "$unit" | sed 's/@\./@check./')
  cp "$unit" "$work/units/$name"
done
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=yes "$work/units"/* || fail "the systemd units do not verify"
  for service in "$work/units"/*.service; do
    grep -qx 'User=mirro' "$service" || fail "$(basename "$service") does not run as mirro"
    # 49 is the highest exposure rated "OK".
    systemd-analyze security --offline=true --threshold=49 "$service" > "$work/security.log" 2>&1 ||
      { cat "$work/security.log"; fail "$(basename "$service") is exposed more than \"OK\""; }
    echo "  $(tail -n 1 "$work/security.log" | sed 's/^→ //')"
  done
  echo "the units $(echo $units | xargs -n1 basename | tr '\n' ' ')verify"
else
  fail "systemd-analyze is missing (package systemd): the units cannot be checked"
fi
# Installing enables no unit; an administrator enables the timer of a task
# "check" and the services (systemctl works on the files without a running
# systemd).
to_enable=(mirroc@check.timer)
for unit in $units; do
  [[ "$unit" =~ /[^@/]+\.service$ ]] && to_enable+=("$(basename "$unit")")
done
for unit in "${to_enable[@]}"; do
  [ "$(systemctl is-enabled "$unit" 2>&1)" = disabled ] || fail "$unit is $(systemctl is-enabled "$unit" 2>&1)"
done
systemctl enable "${to_enable[@]}" > "$work/enable.log" 2>&1 || { cat "$work/enable.log"; fail "systemctl enable failed"; }
mapfile -t enabled < <(for unit in "${to_enable[@]}"; do find /etc/systemd/system -type l -name "$unit"; done)
((${#enabled[@]} == ${#to_enable[@]})) || fail "systemctl enable made links ${enabled[*]} for ${to_enable[*]}"
echo "enabled ${to_enable[*]}"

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
apt_step remove "${installed[@]}"
left=()
while read -r path; do
  [ -n "$path" ] || continue
  [ "$path" = "$conf" ] && continue
  # Folders of the system (/usr, the server's UDF folder) stay, the suite's go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == */mirro* ]]; }; then left+=("$path"); fi
done < "$work/paths"
((${#left[@]} == 0)) || fail "left after removal: ${left[*]}"
[ "$(sha256sum < "$conf")" = "$edited" ] || fail "removing the package changed or removed $conf"
[ -d /var/lib/mirro ] && [ -d /var/log/mirro ] || fail "removing the package removed the data folders"
for link in "${enabled[@]}"; do
  [ ! -e "$link" ] || fail "the enabled $(basename "$link") still finds its unit after removal"
done
echo "nothing left but $conf, /var/lib/mirro and /var/log/mirro (the enabled units are gone)"

step "apt-get purge ${installed[*]}"
apt_step purge "${installed[@]}"
for path in "$conf" /var/lib/mirro /var/log/mirro "${enabled[@]}"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "purging left $path"
done
! ls "$conf".* >/dev/null 2>&1 || fail "purging left $(ls "$conf".*)"
! dpkg-statoverride --list "$conf" >/dev/null || fail "purging left the dpkg-statoverride of $conf"
getent passwd mirro >/dev/null || fail "purging removed the system user mirro"
echo "$conf, the data folders, the override and the links of the enabled units are gone; the user mirro stays"

step "An administrator's $conf from before the package, deleted later"
printf '[Mirrovan]\n; the administrator'"'"'s settings\n' > "$conf"
chmod 0600 "$conf"
mine=$(sha256sum < "$conf")
apt_step install "${debs[0]}"
[ "$(sha256sum < "$conf")" = "$mine" ] || fail "installing replaced the administrator's $conf"
[ "$(stat -c '%U:%G %a' "$conf")" = "root:mirro 640" ] || fail "$conf is $(stat -c '%U:%G %a' "$conf")"
! ls "$conf".* >/dev/null 2>&1 || fail "installing left $(ls "$conf".*)"
rm "$conf"
apt_step install --reinstall "${debs[0]}"
[ ! -e "$conf" ] || fail "reinstalling brought back the $conf the administrator deleted"
apt_step purge mirro
echo "kept on installation, and not brought back once deleted"
echo "package-test: passed"
