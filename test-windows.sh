#!/usr/bin/env bash
# Builds Darvio for 64-bit Windows on this Debian machine, runs the test suite under Wine on the Simplified
# Chinese code page (936, GBK), packs darvio-windows-x64.zip and builds the installer darvio-setup-x64.exe.
# Run as root (or with sudo) on Debian 12.
#
#   1. installs the MinGW-w64 cross compiler (posix threads), Wine, NSIS and the Qt sources;
#   2. cross-builds qtbase 5.15 once into $DARVIO_QT_MINGW (default ~/.cache/darvio/qt5-mingw-w64), reused later,
#      and adds Qt's Chinese translations to it; cross-builds uchardet (the guess of a file's encoding) once,
#      from Debian's source, as a static library into $DARVIO_UCHARDET_MINGW (default
#      ~/.cache/darvio/uchardet-mingw-w64);
#   3. cross-builds the program and the tests with CMake and cmake/mingw-w64.cmake;
#   4. runs the tests under Wine;
#   5. packs darvio-windows-x64.zip and checks that the program starts from it;
#   6. builds darvio-setup-x64.exe from the same files (installer/darvio.nsi) and checks it in a fresh Wine prefix
#      (tests/install_windows_test.py);
#   and ends with the suite's "N passed, N failed, N skipped".
#
# Usage: ./test-windows.sh [--qt-only | --uchardet-only]   (both stop after step 2; --uchardet-only builds
# nothing else)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/darvio"
qt_prefix="${DARVIO_QT_MINGW:-$cache/qt5-mingw-w64}"
qt_work="$cache/qtbase-mingw-w64-build"
qt_stamp="$qt_prefix/.darvio-complete"
uchardet_prefix="${DARVIO_UCHARDET_MINGW:-$cache/uchardet-mingw-w64}"
uchardet_stamp="$uchardet_prefix/.darvio-complete"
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
  step "1. packages: cross compiler, Wine, NSIS, tools"
  export DEBIAN_FRONTEND=noninteractive
  local updated=0
  if { [ ! -f "$qt_stamp" ] || [ ! -f "$uchardet_stamp" ]; } && enable_deb_src; then
    "${sudo[@]}" apt-get update -qq
    updated=1
  fi
  local need
  need=$(missing_packages g++-mingw-w64-x86-64-posix wine64 nsis cmake make g++ perl python3 dpkg-dev locales zip unzip xz-utils xvfb x11-utils fonts-wqy-microhei libxxhash-dev qttranslations5-l10n)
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
  # Only the modules the program and its tests use: Core, Gui, Widgets, Test, and Network for the local socket
  # through which a second start hands its paths to the window already open.
  -no-feature-sql -no-feature-xml -no-feature-concurrent -no-feature-printer
  # The source package lacks the tablet header the windows platform plugin would need.
  -no-feature-tabletevent
)

build_qt() {
  step "2. qtbase 5.15 for $triplet into $qt_prefix"
  # The stamp holds the configure options the build was made with: other options build again.
  local options="${qt_configure_flags[*]}"
  if [ -f "$qt_stamp" ] && [ "$(sed -n 2p "$qt_stamp")" = "$options" ]; then
    echo "reusing the build from $(sed -n 1p "$qt_stamp")"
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
  printf '%s\n%s\n' "$(date '+%Y-%m-%d')" "$options" >"$qt_stamp"
  rm -rf "$qt_work"
  step_done
}

# uchardet from Debian's source, as a static library: linked into the programs, no DLL to ship. The stamp
# holds the source version: another version builds again.
build_uchardet() {
  step "2b. uchardet for $triplet into $uchardet_prefix"
  local version
  version=$(apt-cache showsrc uchardet 2>/dev/null | sed -n 's/^Version: //p' | head -n 1)
  if [ -f "$uchardet_stamp" ] && [ "$(sed -n 2p "$uchardet_stamp")" = "$version" ]; then
    echo "reusing the build from $(sed -n 1p "$uchardet_stamp")"
    step_done
    return
  fi
  local work="$cache/uchardet-mingw-w64-build"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -qq uchardet >/dev/null)
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'uchardet-*' | head -n 1)
  [ -n "$src" ] || { echo "apt-get source uchardet gave no source tree" >&2; exit 1; }
  # The project's own toolchain file; no command-line tool, no shared library.
  cmake -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_BINARY=OFF -DCMAKE_INSTALL_PREFIX="$uchardet_prefix" >/dev/null
  cmake --build "$work/build" -j"$(nproc)" >/dev/null
  rm -rf "$uchardet_prefix"
  cmake --install "$work/build" >/dev/null
  [ -f "$uchardet_prefix/lib/libuchardet.a" ] || { echo "uchardet built no static library" >&2; exit 1; }
  printf '%s\n%s\n' "$(date '+%Y-%m-%d')" "$version" >"$uchardet_stamp"
  rm -rf "$work"
  step_done
}

# qtbase's sources hold no translations: Qt's Chinese texts (message box and file dialog buttons, the text boxes'
# menu) come from Debian's qttranslations5-l10n, whose .qm files serve every platform. In the Qt prefix's own
# translations folder, the tests under Wine find them as the program finds them; the zip takes them from there.
add_qt_translations() {
  mkdir -p "$qt_prefix/translations"
  cp /usr/share/qt5/translations/qtbase_zh_CN.qm "$qt_prefix/translations/"
}

# Windows paths for Wine, which shows the Linux file system as drive Z:.
windows_path() {
  echo "Z:${1//\//\\}"
}

cross_build() {
  step "3. cross-build of the program and the tests"
  # xxHash's header alone, compiled into the program (the rest of /usr/include is Linux's, not the target's).
  mkdir -p "$build/xxhash"
  cp /usr/include/xxhash.h "$build/xxhash/"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt_prefix" -DXXHASH_INCLUDE_DIR="$build/xxhash" \
    -DUCHARDET_INCLUDE_DIR="$uchardet_prefix/include" -DUCHARDET_LIBRARY="$uchardet_prefix/lib/libuchardet.a" >/dev/null
  # Every file is compiled again, so that the warnings of this build are all shown and counted.
  local status=0
  cmake --build "$build" -j"$(nproc)" --clean-first >"$build/build.log" 2>&1 || status=$?
  grep -v '^\[' "$build/build.log" || true
  [ $status -eq 0 ] || { echo "The cross-build failed" >&2; exit 1; }
  local warnings
  warnings=$(grep -c 'warning:' "$build/build.log" || true)
  [ "$warnings" -eq 0 ] || { echo "The cross-build gave $warnings warnings" >&2; exit 1; }
  step_done
}

# A throw-away Wine prefix on the Simplified Chinese code page (936), removed when the script ends.
start_wine() {
  step "4a. Wine prefix"
  wine_prefix=$(mktemp -d /tmp/darvio-wine.XXXXXX)
  trap 'WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$wine_prefix"; stop_xvfb' EXIT
  # Wine makes even the hidden windows behind Qt's event loop through its X11 driver: a private X server.
  start_xvfb
  export DISPLAY=$xvfb_display
  export WINEPREFIX="$wine_prefix" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
  # A server that outlives every program, started here: one started by a test would inherit the test's output
  # and keep ctest waiting for it.
  /usr/lib/wine/wineserver -p >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  step_done
}

mingw_runtime() {
  local dll
  for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    $triplet-g++-posix -print-file-name=$dll
  done
}

run_tests() {
  step "4b. test suite under Wine, code page 936"
  local runtime_dir
  runtime_dir=$(dirname "$(mingw_runtime | head -n 1)")
  export WINEPATH="$(windows_path "$qt_prefix/bin");$(windows_path "$runtime_dir");$(windows_path /usr/$triplet/lib)"
  # Offscreen windows draw text with FreeType, from the fonts of this machine. Wine hands no QT_ variable of
  # Linux to Windows programs: it goes into the prefix's own environment.
  /usr/lib/wine/wine64 reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ \
    /d "$(windows_path /usr/share/fonts/truetype)" /f >/dev/null 2>&1
  rm -f "$build"/tests/tst_*.log
  local status=0
  ctest --test-dir "$build" -j"$(nproc)" --timeout 600 --output-log "$build/ctest.log" || status=$?
  # Each test program's own log (tests/tst_*.log, in the ANSI code page): failures and skips, then totals.
  # A program that ended without its totals (a crash, a hang) counts as one failure.
  local passed=0 failed=0 skipped=0 log line p f s
  for log in "$build"/tests/tst_*.log; do
    [ -f "$log" ] || continue
    readable_log "$log" | grep -A3 -E '^(FAIL!|XPASS|XFAIL|SKIP)' | grep -vE '^(PASS|QDEBUG|QWARN|--)' || true
  done
  local programs
  programs=$(ctest --test-dir "$build" -N | sed -nE 's/^Total Tests: ([0-9]+)/\1/p')
  local totals=0
  for log in "$build"/tests/tst_*.log; do
    [ -f "$log" ] || continue
    line=$(grep -a '^Totals:' "$log" | tail -n 1) || continue
    read -r p f s < <(echo "$line" | sed -E 's/^Totals: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped.*/\1 \2 \3/')
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
    totals=$((totals + 1))
  done
  failed=$((failed + programs - totals))
  [ $status -eq 0 ] || grep -E 'tests FAILED|Failed|Timeout|Exception' "$build/ctest.log" | tail -n 20 || true
  echo "ctest: $programs test programs; logs in $build/tests/tst_*.log"
  step_done
  summary="$passed passed, $failed failed, $skipped skipped"
  echo "$summary"
  [ "$failed" -eq 0 ] && [ $status -eq 0 ]
}

# A Qt Test log under Wine mixes the source's UTF-8 (expressions) and the ANSI code page (messages): each
# line shown in the one it is valid in.
readable_log() {
  python3 -c '
import sys
for line in open(sys.argv[1], "rb"):
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError:
        text = line.decode("gb18030", "replace")
    sys.stdout.write(text)
' "$1"
}

xvfb_pid=
xvfb_display=
start_xvfb() {
  xvfb_display=:$((100 + RANDOM % 800))
  Xvfb "$xvfb_display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  local i
  for i in $(seq 1 50); do
    DISPLAY=$xvfb_display xwininfo -root >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $xvfb_display" >&2
  exit 1
}

stop_xvfb() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

pack() {
  step "5. darvio-windows-x64.zip"
  local stage="$build/package/darvio-windows-x64"
  rm -rf "$build/package" "$root/darvio-windows-x64.zip"
  mkdir -p "$stage/platforms" "$stage/styles" "$stage/translations"
  local exe
  for exe in darvio-replace darvio; do
    [ -f "$build/$exe.exe" ] && cp "$build/$exe.exe" "$stage/"
  done
  cp "$qt_prefix"/bin/Qt5{Core,Gui,Widgets,Network}.dll "$stage/"
  cp "$qt_prefix/plugins/platforms/qwindows.dll" "$stage/platforms/"
  cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  # The program looks for Qt's Chinese texts in translations/ beside itself first.
  cp "$qt_prefix/translations/qtbase_zh_CN.qm" "$stage/translations/"
  mingw_runtime | xargs -I{} cp {} "$stage/"
  # Debian's MinGW runtime comes with its symbols (libstdc++ alone is 24 MB with them, 2 MB without).
  $triplet-strip --strip-unneeded "$stage"/*.exe "$stage"/lib*.dll
  # Plugins from the program's own folder only, wherever it is unpacked.
  printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\n' >"$stage/qt.conf"
  # UTF-8 with a byte-order mark and CRLF line ends: Notepad of every Windows version shows it right.
  printf '\xEF\xBB\xBF' >"$stage/README.txt"
  sed 's/$/\r/' "$root/resources/windows-readme.txt" >>"$stage/README.txt"
  (cd "$build/package" && zip -qr9 "$root/darvio-windows-x64.zip" darvio-windows-x64)
  echo "$(du -k "$root/darvio-windows-x64.zip" | cut -f1) KB: $root/darvio-windows-x64.zip"
  step_done
}

# The unpacked zip, in a folder with a Chinese name and a space, on its own: darvio-replace.exe shows its
# window on a private X server.
check_package_starts() {
  step "5b. darvio-replace.exe from the unpacked zip starts"
  local place="$wine_prefix/drive_c/试用 目录"
  mkdir -p "$place"
  unzip -q "$root/darvio-windows-x64.zip" -d "$place"
  local display=$xvfb_display
  (cd "$place/darvio-windows-x64" &&
    env -u WINEPATH DISPLAY="$display" \
      /usr/lib/wine/wine64 ./darvio-replace.exe >/dev/null 2>&1) &
  local program=$! shown=0 i
  for i in $(seq 1 60); do
    if DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q 'Darvio'; then
      shown=1
      break
    fi
    kill -0 $program 2>/dev/null || break
    sleep 1
  done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  wait $program 2>/dev/null || true
  [ $shown = 1 ] || { echo "darvio-replace.exe showed no window" >&2; exit 1; }
  echo "window shown after about $i s"
  step_done
}

# The NSIS macros that install and remove exactly the files under the folder $1 (the zip's), with their folders.
installer_file_list() {
  local stage=$1 dir file i
  local -a dirs
  mapfile -t dirs < <(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
  # A path as NSIS text: "$" would start a variable; inside the installation, backslashes.
  literal() { printf '%s' "$1" | sed 's/\$/$$/g'; }
  inside() { literal "$1" | sed 's|/|\\|g'; }
  echo "; Made by test-windows.sh from the files of the zip."
  echo '!macro DARVIO_INSTALL_FILES'
  for dir in "" "${dirs[@]}"; do
    echo "  SetOutPath \"\$INSTDIR${dir:+\\$(inside "$dir")}\""
    while read -r file; do
      echo "  File \"$(literal "$stage${dir:+/$dir}/$file")\""
    done < <(cd "$stage${dir:+/$dir}" && find . -maxdepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort)
  done
  echo '!macroend'
  echo '!macro DARVIO_UNINSTALL_FILES'
  while read -r file; do
    echo "  Delete \"\$INSTDIR\\$(inside "$file")\""
  done < <(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  for ((i = ${#dirs[@]} - 1; i >= 0; i--)); do
    echo "  RMDir \"\$INSTDIR\\$(inside "${dirs[i]}")\""
  done
  echo '!macroend'
}

build_installer() {
  step "6a. darvio-setup-x64.exe"
  local stage="$build/package/darvio-windows-x64" list="$build/package/installer-files.nsh"
  rm -f "$root/darvio-setup-x64.exe"
  installer_file_list "$stage" >"$list"
  # Every warning fails the build, as for the program.
  makensis -V2 -WX -INPUTCHARSET UTF8 -DFILES="$list" -DOUTFILE="$root/darvio-setup-x64.exe" \
    "$root/installer/darvio.nsi"
  echo "$(du -k "$root/darvio-setup-x64.exe" | cut -f1) KB: $root/darvio-setup-x64.exe"
  step_done
}

# Installs, starts and removes the installer in a fresh Wine prefix of its own; ends with "installer checks: ...".
check_installer() {
  step "6b. darvio-setup-x64.exe in a fresh Wine prefix"
  local status=0
  env -u WINEPREFIX DISPLAY="$xvfb_display" PYTHONDONTWRITEBYTECODE=1 \
    python3 "$root/tests/install_windows_test.py" "$root/darvio-setup-x64.exe" "$root/darvio-windows-x64.zip" \
    >"$build/installer-test.log" 2>&1 || status=$?
  grep -v '^ok - ' "$build/installer-test.log" || true
  installer_summary=$(tail -n 1 "$build/installer-test.log")
  step_done
  return $status
}

install_packages
if [ "${1:-}" = "--uchardet-only" ]; then
  build_uchardet
  exit 0
fi
build_qt
add_qt_translations
build_uchardet
[ "${1:-}" = "--qt-only" ] && exit 0
cross_build
start_wine
tests_ok=1
installer_ok=1
summary=
installer_summary=
run_tests || tests_ok=0
pack
check_package_starts
build_installer
check_installer || installer_ok=0
echo "Installer under Wine: $installer_summary (details in $build/installer-test.log)"
echo "Tests under Wine (code page 936):"
echo "$summary"
[ $tests_ok = 1 ] && [ $installer_ok = 1 ]
