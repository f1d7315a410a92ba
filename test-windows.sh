#!/usr/bin/env bash
# Builds Darvio for 64-bit Windows on this Debian machine, runs the test suite under Wine on the Simplified
# Chinese code page (936, GBK) and packs darvio-windows-x64.zip. Run as root (or with sudo) on Debian 12.
#
#   1. installs the MinGW-w64 cross compiler (posix threads), Wine and the Qt sources;
#   2. cross-builds qtbase 5.15 once into $DARVIO_QT_MINGW (default ~/.cache/darvio/qt5-mingw-w64), reused later;
#   3. cross-builds the program and the tests with CMake and cmake/mingw-w64.cmake;
#   4. runs the tests under Wine and ends with "N passed, N failed";
#   5. packs darvio-windows-x64.zip.
#
# Usage: ./test-windows.sh [--qt-only]   (--qt-only stops after step 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/darvio"
qt_prefix="${DARVIO_QT_MINGW:-$cache/qt5-mingw-w64}"
qt_work="$cache/qtbase-mingw-w64-build"
qt_stamp="$qt_prefix/.darvio-complete"
build="$root/build-windows"
triplet=x86_64-w64-mingw32

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install packages" >&2; exit 1; }
  sudo=(sudo)
fi

step_start=0
step() {
  step_start=$SECONDS
  echo "== $*"
}
step_done() {
  echo "== done in $((SECONDS - step_start)) s"
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# Adds deb-src entries mirroring the machine's own Debian sources, so that apt-get source works.
enable_deb_src() {
  if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 1
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo[@]}" tee /etc/apt/sources.list.d/darvio-deb-src.sources >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/darvio-deb-src.list >/dev/null
  fi
}

install_packages() {
  step "1. packages: cross compiler, Wine, tools"
  export DEBIAN_FRONTEND=noninteractive
  local updated=0
  if [ ! -f "$qt_stamp" ] && enable_deb_src; then
    "${sudo[@]}" apt-get update -qq
    updated=1
  fi
  local need
  need=$(missing_packages g++-mingw-w64-x86-64-posix wine64 cmake make g++ perl python3 dpkg-dev locales zip xz-utils)
  if [ -n "$need" ]; then
    [ $updated = 1 ] || "${sudo[@]}" apt-get update -qq
    # shellcheck disable=SC2086
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends $need >/dev/null
  fi
  # std::thread and std::filesystem need the posix thread model of MinGW-w64.
  "${sudo[@]}" update-alternatives --set $triplet-g++ /usr/bin/$triplet-g++-posix >/dev/null
  "${sudo[@]}" update-alternatives --set $triplet-gcc /usr/bin/$triplet-gcc-posix >/dev/null
  # Wine maps Chinese file names through the Linux locale, which must exist.
  if ! locale -a 2>/dev/null | grep -qiE '^zh_CN\.utf-?8$'; then
    "${sudo[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
  step_done
}

qt_configure_flags=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=$triplet-
  -release -shared -opensource -confirm-license -strip
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-openssl -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz
  -no-feature-vulkan
  # Only the modules the program and its tests use: Core, Gui, Widgets, Test.
  -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printer
  # The source package lacks the tablet header the windows platform plugin would need.
  -no-feature-tabletevent
)

build_qt() {
  step "2. qtbase 5.15 for $triplet into $qt_prefix"
  if [ -f "$qt_stamp" ]; then
    echo "reusing the build from $(cat "$qt_stamp")"
    step_done
    return
  fi
  rm -rf "$qt_work"
  mkdir -p "$qt_work"
  (cd "$qt_work" && apt-get source -qq qtbase-opensource-src >/dev/null)
  local src
  src=$(find "$qt_work" -maxdepth 1 -type d -name 'qtbase-opensource-src-*' | head -n 1)
  [ -n "$src" ] || { echo "apt-get source qtbase-opensource-src gave no source tree" >&2; exit 1; }
  # The offscreen platform plugin needs FreeType: use Qt's own copy when the source package has it.
  local freetype=-no-freetype
  [ -d "$src/src/3rdparty/freetype" ] && freetype=-qt-freetype
  mkdir -p "$qt_work/build"
  (
    cd "$qt_work/build"
    "$src/configure" -prefix "$qt_prefix" "${qt_configure_flags[@]}" $freetype
    make -j"$(nproc)"
    rm -rf "$qt_prefix"
    make install
  )
  date '+%Y-%m-%d' >"$qt_stamp"
  rm -rf "$qt_work"
  step_done
}

install_packages
build_qt
[ "${1:-}" = "--qt-only" ] && exit 0
