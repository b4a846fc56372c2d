#!/usr/bin/env bash
# Builds the Debian packages (gorva, and r-cran-gorva when the build makes the R package) in a
# Release build folder of its own, checks the programs' hardening, runs lintian on each package
# (errors fail), then installs them with apt, checks the installed files and removes them again. Not part of the default test run (a whole Release build).
# BUILD_DIR chooses the build folder (default: build-package); extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh lintian dpkg-dev devscripts man-db
build=${BUILD_DIR:-build-package}

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
for package in gorva r-cran-gorva; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "package-check: $package is installed already; remove it first (apt remove $package)" >&2
    exit 2
  fi
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVA_WERROR=ON -DGORVA_BUILD_TESTS=OFF \
  -DGORVA_BUILD_BENCH=OFF "$@"
cmake --build "$build"
rm -f "$build"/gorva_*.deb "$build"/r-cran-gorva_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/gorva_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package-check: no single gorva_*.deb in $build" >&2; exit 1; }
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
r_deb=""
r_debs=("$build"/r-cran-gorva_*.deb)
if [ -f "${r_debs[0]}" ]; then
  r_deb=$(cd "$(dirname "${r_debs[0]}")" && pwd)/$(basename "${r_debs[0]}")
fi
all_debs=("$deb")
[ -z "$r_deb" ] || all_debs+=("$r_deb")
for d in "${all_debs[@]}"; do
  echo "== $d"
  dpkg-deb --info "$d"
  dpkg-deb --contents "$d"
done
# The listing is kept: `grep -q` on a pipe ends dpkg-deb early, which pipefail takes as a failure.
contents=$(dpkg-deb --contents "$deb")
# The programs' package holds nothing of R, so installing the desktop program does not pull R in.
! grep -q 'site-library' <<<"$contents" || { echo "package-check: gorva holds the R package" >&2; exit 1; }
! dpkg-deb -f "$deb" Depends | grep -q 'r-api\|r-base' || { echo "package-check: gorva depends on R" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"

echo "== hardening of the packed programs"
for program in "$tmp"/root/usr/bin/*; do
  # Both programs must be bound at once with read-only relocations and carry the stack protector.
  readelf -d "$program" | grep -q 'BIND_NOW' || { echo "$program: not linked with -z now" >&2; exit 1; }
  readelf -lW "$program" | grep -q 'GNU_RELRO' || { echo "$program: no RELRO segment" >&2; exit 1; }
  # Control-flow protection is not asked for: Debian 12's toolchain does not build with it.
  if command -v hardening-check >/dev/null; then
    hardening-check --nocfprotection "$program"
  fi
done

echo "== lintian"
for d in "${all_debs[@]}"; do
  lintian --fail-on error --display-info "$d"
done

echo "== install, check, remove"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${all_debs[@]}"
dpkg-query -W -f='${Status}\n' gorva | grep -q 'install ok installed'
/usr/bin/gorva-batch --version
# The charts through the installed helper, gorva-batch itself without Qt.
! ldd /usr/bin/gorva-batch | grep -q 'libQt' || { echo "package-check: gorva-batch links Qt" >&2; exit 1; }
test -x /usr/libexec/gorva/gorva-charts
charts=$(mktemp -d)
cp /usr/share/doc/gorva/examples/ExchangeRate.txt "$charts"/
(cd "$charts" && env -u DISPLAY /usr/bin/gorva-batch --seed 1 --charts pictures >/dev/null && test -s pictures/series.svg)
rm -rf "$charts"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb /usr/bin/gorva --version
desktop-file-validate /usr/share/applications/gorva.desktop
appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml
man -w gorva gorva-batch
zcat /usr/share/doc/gorva/changelog.Debian.gz | head -n 1
test -f /usr/share/doc/gorva/copyright && test -f /usr/share/doc/gorva/ui/README.md
# The Python module where Debian's python3 finds it, when the build made it.
if grep -q 'dist-packages/gorva/' <<<"$contents"; then
  (cd / && /usr/bin/python3 -c "import gorva, sys; x = gorva.read_series('/usr/share/doc/gorva/examples/ExchangeRate.txt'); \
    assert gorva.__file__.startswith('/usr/lib/python3/dist-packages/'); print('gorva', gorva.search(x, seed=1).fitness)")
fi
# The R package in R's site library, when the build made it.
if [ -n "$r_deb" ]; then
  (cd / && Rscript -e "library(gorva); stopifnot(startsWith(find.package('gorva'), '/usr/lib/R/site-library/')); \
    m <- gorva_search('/usr/share/doc/gorva/examples/ExchangeRate.txt', seed = 1); cat('gorva', AIC(m), '\n')")
fi
packages=(gorva)
[ -z "$r_deb" ] || packages+=(r-cran-gorva)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "${packages[@]}"
for d in "${all_debs[@]}"; do
  package=$(dpkg-deb -f "$d" Package)
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    echo "package-check: $package is still installed after apt remove" >&2
    exit 1
  fi
  left=$(dpkg-deb --contents "$d" | awk '{print substr($6, 2)}' | grep -v '/$' | while read -r f; do
    [ -e "$f" ] && echo "$f"; done || true)
  [ -z "$left" ] || { echo "package-check: left after removal: $left" >&2; exit 1; }
done
echo "package-check: ok (${all_debs[*]})"
