#!/usr/bin/env bash
# Usage: installed_tree_test.sh CMAKE BUILD_DIR SOURCE_DIR
# Installs the components "programs" and "example" of the build under a
# temporary prefix, checks that every program has its manual page and the
# package documents are there, and runs tools/demo.sh (online, then an offline round through the netdir
# plug-in) with the installed programs from the PATH.
set -euo pipefail
cmake=$1
build=$2
source=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/mirro-installed-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "installed tree: $*" >&2
  exit 1
}

prefix="$work/prefix"
for component in programs example; do
  "$cmake" --install "$build" --component $component --prefix "$prefix" > "$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
done
for program in mirroc mirroinst mirropackage2xml mirroscr; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not installed in $prefix/bin"
done
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  ls "$prefix"/share/man/man[18]/"$name".[18].gz >/dev/null 2>&1 || fail "$name has no manual page"
done
[ -f "$prefix/share/man/man5/mirro.conf.5.gz" ] || fail "mirro.conf has no manual page"
for file in copyright changelog.gz README.md.gz; do
  [ -f "$prefix/share/doc/mirro/$file" ] || fail "$file is not installed in $prefix/share/doc/mirro"
done
# The conffile and the units need the package's system user: not installed
# by cmake --install.
[ ! -e "$prefix/etc" ] && [ -z "$(find "$prefix" -name '*.service')" ] ||
  fail "cmake --install installed the package's conffile or units"
plugin=$(find "$prefix" -name shuttle_netdir.so)
[ -n "$plugin" ] || fail "shuttle_netdir.so is not installed"
[ "$(dirname "$plugin")" != "$prefix/bin" ] || fail "the plug-ins are installed beside the programs"
[ -f "$prefix/share/mirro/mirro.conf" ] || fail "the example settings file is not installed"

# Only the installed folders can provide the programs and the plug-in.
PATH="$prefix/bin:/usr/bin:/bin" MIRRO_DEMO_PREBUILT=1 MIRRO_DEMO_FROM_PATH=1 MIRRO_DEMO_OFFLINE=1 \
  MIRRO_DEMO_DIR="$work/demo" MIRRO_BUILD="$work/no-build" \
  env -u LD_LIBRARY_PATH bash "$source/tools/demo.sh" > "$work/demo.log" 2>&1 ||
  { cat "$work/demo.log"; fail "the demo failed with the installed programs"; }
grep -q 'Sent 1 package(s) using "netdir"' "$work/demo.log" || { cat "$work/demo.log"; fail "no package went through netdir"; }
grep -q "after the offline round the target equals the source" "$work/demo.log" || { cat "$work/demo.log"; fail "no offline result"; }
echo "installed tree: the demo ran with the programs and the plug-in of $prefix"
