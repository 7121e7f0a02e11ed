#!/usr/bin/env bash
# Installs what the build needs from Debian's packages when it is missing.
# Arguments name further packages to check (the benchmark's peers).
# Run as root to install; as another user it only reports what is missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libtiff-dev googletest libgtest-dev libgmock-dev libbenchmark-dev "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (run this script as root to install them): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
