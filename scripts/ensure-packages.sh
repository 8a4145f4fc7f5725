#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmark need
# when they are missing (as root), or prints the install line and stops
# otherwise. Extra package names may be given as arguments.
set -euo pipefail
# medcon: an independent Interfile reader that the tests read the written images with.
# time: /usr/bin/time, which measures the benchmark's peak memory.
needed=(cmake make g++ libgtest-dev medcon time "$@")
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  as root: apt-get install -y ${missing[*]}" >&2
  exit 1
fi
