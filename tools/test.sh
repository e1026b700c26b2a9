#!/usr/bin/env bash
# The test command: set-up, configure, build with all cores, run every test,
# then build, install, try and remove the Debian packages
# (tools/package-test.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRRO_BUILD:-$here/build}

if [ "$(id -u)" = 0 ]; then
  bash "$here/tools/setup.sh"
else
  sudo bash "$here/tools/setup.sh"
fi

# Every C++ source laid out as .clang-format says.
bash "$here/tools/format-check.sh"

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S "$here" -B "$build" -DMIRRO_WERROR=$werror >/dev/null
cmake --build "$build" -j "$(nproc)"

# The server must load the UDF library that was just built, never a stale copy.
bash "$here/tools/install-udf.sh" "$build"

(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")

bash "$here/tools/package-test.sh" "$build"
