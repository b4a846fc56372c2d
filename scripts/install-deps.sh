#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those missing.
set -euo pipefail

packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-charts-dev qt6-svg-dev libpng-dev
          libqt6opengl6-dev parallel python3-numpy pybind11-dev python3-dev python3-pytest python3-pandas python3-distributed
          python3-matplotlib r-base-dev r-cran-rcpp r-cran-jsonlite r-cran-testthat clang libclang-rt-14-dev appstream desktop-file-utils libcsv-dev libhowardhinnant-date-dev
          libxlsxwriter-dev pkg-config unzip "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
