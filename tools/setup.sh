#!/usr/bin/env bash
# Prepares a Debian machine for building and testing: installs the packages,
# configures the Firebird 3 server for our UDF library and starts it.
# Idempotent; runs as root (re-runs itself through sudo otherwise).
set -euo pipefail
if [ "$(id -u)" != 0 ]; then
  exec sudo bash "$0" "$@"
fi

PACKAGES=(
  g++ cmake make pkg-config dpkg-dev file clang-format
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2 libib-util
  libfmt-dev libgtest-dev libgmock-dev
  libcurl4-openssl-dev python3-pyftpdlib
  # mirrod tells systemd its state (sd_notify).
  libsystemd-dev
  qt6-base-dev
  # The manager's screenshots run under a virtual X server.
  xvfb xauth
  # The packages: manual pages, their check, and the units' check
  # (systemd-analyze; no running systemd needed).
  scdoc lintian systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

FB_CONF=/etc/firebird/3.0/firebird.conf
FB_UDF_DIR=/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF

restart_needed=0
if ! grep -qE '^[[:space:]]*UdfAccess[[:space:]]*=[[:space:]]*Restrict UDF[[:space:]]*$' "$FB_CONF"; then
  sed -i -E 's/^[[:space:]]*UdfAccess[[:space:]]*=.*$//' "$FB_CONF"
  echo 'UdfAccess = Restrict UDF' >> "$FB_CONF"
  restart_needed=1
fi

# Databases made by the tests and the demo live here; the server's user owns it.
install -d -o firebird -g firebird -m 0770 /var/lib/firebird/3.0/data/mirro

# A UDF library built by the tree is installed by tools/install-udf.sh.
mkdir -p "$FB_UDF_DIR"

server_up() {
  (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null
}

if ((restart_needed)) && pidof fbguard >/dev/null; then
  kill $(pidof fbguard) 2>/dev/null || true
  for _ in $(seq 50); do pidof firebird >/dev/null || break; sleep 0.2; done
  pkill -x firebird 2>/dev/null || true
fi

if ! pidof fbguard >/dev/null; then
  install -d -o firebird -g firebird /var/run/firebird/3.0 2>/dev/null || true
  # A session of its own: the server outlives the shell job that started it.
  setsid runuser -u firebird -- /usr/sbin/fbguard -daemon -forever </dev/null >/dev/null 2>&1
fi

for _ in $(seq 150); do
  server_up && break
  sleep 0.2
done
server_up || { echo "setup: the Firebird server does not accept connections on 127.0.0.1:3050" >&2; exit 1; }
echo "setup: Firebird server is running"
