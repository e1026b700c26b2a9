#!/usr/bin/env bash
# Copies the build's mirro_udf.so into the Firebird server's UDF directory.
# The server loads the library when a statement first calls one of its
# functions, so a fresh copy takes effect for new attachments.
set -euo pipefail
build=${1:?usage: install-udf.sh BUILD_DIR}
udf_dir=/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF
lib="$build/lib/mirro_udf.so"
[ -f "$lib" ] || { echo "install-udf: $lib is not built yet; skipping"; exit 0; }
if ! cmp -s "$lib" "$udf_dir/mirro_udf.so"; then
  # Replace by rename so a server that has the old copy mapped keeps a valid file.
  install -m 0755 "$lib" "$udf_dir/.mirro_udf.so.new"
  mv -f "$udf_dir/.mirro_udf.so.new" "$udf_dir/mirro_udf.so"
fi
