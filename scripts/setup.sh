#!/usr/bin/env bash
# Installs what the build and the tests need that a fresh Debian machine
# may lack. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libwpd-tools clang libclang-rt-14-dev clang-format clang-tidy locales libicu-dev libpugixml-dev zlib1g-dev
          libxml2-dev translate-toolkit parallel strace jq)
# Extra packages a later step may ask for (the Windows build, for one).
if [ -n "${ZAMWP_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<< "$ZAMWP_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi

# A locale with a decimal comma, so the test that inches ignore the locale
# runs. Listed in /etc/locale.gen, so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
