#!/bin/bash
# install-packages.sh PACKAGE...: installs the Debian packages that are
# missing, waiting for other apt-get runs on the machine.
set -euo pipefail
missing=()
for p in "$@"; do
  # Installed, or installed with triggers that another apt-get run has yet to process.
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -E "install ok (installed|triggers-pending|triggers-awaited)" >/dev/null ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Other apt-get runs may hold the locks: wait for them. The lock of the
# package lists is not covered by the timeout, so update retries.
apt=($sudo apt-get -o DPkg::Lock::Timeout=900)
for try in 1 2 3 4 5 6 7 8 9 10; do
  "${apt[@]}" update -qq && break
  [ "$try" = 10 ] && exit 1
  sleep 30
done
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
