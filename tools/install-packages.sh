#!/bin/sh
# Installs the Debian packages of tools/packages.txt that are missing. As
# root it installs them with apt-get; otherwise it names them and fails.
set -eu
list="$(dirname "$0")/packages.txt"
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-packages: no dpkg here; install by hand what $list names" >&2
  exit 0
fi
missing=""
for p in $(grep -v '^#' "$list"); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "install-packages: these packages are missing:$missing" >&2
  echo "install-packages: install them as root (apt-get install$missing) and run make again" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q $missing
