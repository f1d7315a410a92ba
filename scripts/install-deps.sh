#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the project needs, only those that are missing.
# Usage: scripts/install-deps.sh [--test]   (--test adds what the test suite needs)
set -euo pipefail

# dpkg-dev and file: for the Debian package (cmake --build build --target package). libxxhash-dev: the backups'
# content checksum (XXH64). libuchardet-dev: the guess of a file's encoding. qttranslations5-l10n: Qt's own
# texts (OK, Cancel, the file dialogs) in Chinese.
packages=(build-essential cmake qtbase5-dev qtbase5-dev-tools qttranslations5-l10n libxxhash-dev libuchardet-dev
  fonts-wqy-microhei dpkg-dev file)
if [ "${1:-}" = "--test" ]; then
  # A private X server driven from Debian's python3; openbox and the accessibility bus for the acceptance run.
  packages+=(xvfb xauth python3 python3-xlib openbox dbus-daemon at-spi2-core python3-pyatspi)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
