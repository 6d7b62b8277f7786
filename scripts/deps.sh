#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-serialport-dev qt6-svg-dev libqcustomplot-dev libgl-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libfftw3-dev
      # The side-by-side benchmark of the transform times numpy's beside it.
      python3-numpy
      # Programs and data the tests use: pdftotext reads the words of the
      # exported PDF pictures; the locale sources let a test compile a
      # decimal-comma locale of its own with localedef (libc-bin).
      poppler-utils locales)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
