"""Installs the built program into a temporary prefix, as a package build or `cmake --install` does, and checks
that the executable, the menu entry and its icon are where desktops look for them and fit together, and that the
manual page of darvio is where man looks for it.

Usage: install_test.py CMAKE_COMMAND BUILD_DIR
Exit codes: 0 passed, 1 failed.
"""

import configparser
import os
import struct
import subprocess
import sys
import tempfile

ENTRY = "share/applications/darvio-replace.desktop"
ICON_DIR = "share/icons/hicolor/64x64/apps"
MANUAL = "share/man/man1/darvio.1"
SOURCE_MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "docs", "darvio.1")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def read_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str  # keys such as Name[zh_CN] are case-sensitive
    with open(path, encoding="utf-8") as f:
        entry.read_file(f)
    check(entry.has_section("Desktop Entry"), "%s has no [Desktop Entry] group" % path)
    return entry["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG image" % path)
    return struct.unpack(">II", head[16:24])


def check_installed(prefix):
    program = os.path.join(prefix, "bin", "darvio-replace")
    check(os.path.isfile(program) and os.access(program, os.X_OK), "no executable %s" % program)

    # The command line beside the window, runnable without a display.
    cli = os.path.join(prefix, "bin", "darvio")
    check(os.path.isfile(cli) and os.access(cli, os.X_OK), "no executable %s" % cli)
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    version = subprocess.run([cli, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=env)
    check(version.returncode == 0 and version.stdout.startswith("darvio "),
          "darvio --version gave %d: %r" % (version.returncode, version.stdout))

    entry = read_entry(os.path.join(prefix, ENTRY))
    check(entry.get("Type") == "Application", "Type is %r" % entry.get("Type"))
    check(entry.get("Name", "").isascii() and entry.get("Name"), "no English Name: %r" % entry.get("Name"))
    chinese = entry.get("Name[zh_CN]", "")
    check(any("\u4e00" <= c <= "\u9fff" for c in chinese), "no Chinese Name[zh_CN]: %r" % chinese)
    check(entry.get("Exec", "").split()[:1] == ["darvio-replace"], "Exec is %r" % entry.get("Exec"))
    categories = entry.get("Categories", "").split(";")
    check({"Utility", "TextTools"} <= set(categories), "Categories is %r" % entry.get("Categories"))

    # The entry names its icon by theme name: the file must carry that name in the hicolor theme.
    icon = os.path.join(prefix, ICON_DIR, entry.get("Icon", "") + ".png")
    check(os.path.isfile(icon), "Icon=%s but no %s" % (entry.get("Icon"), icon))
    check(png_size(icon) == (64, 64), "%s is %dx%d, not 64x64" % ((icon,) + png_size(icon)))

    # man darvio: the page written in docs/, installed as it is.
    manual = os.path.join(prefix, MANUAL)
    check(os.path.isfile(manual), "no manual page %s" % manual)
    with open(manual, "rb") as installed, open(SOURCE_MANUAL, "rb") as source:
        check(installed.read() == source.read(), "%s differs from docs/darvio.1" % manual)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cmake, build_dir = sys.argv[1:]
    try:
        with tempfile.TemporaryDirectory(prefix="darvio-install-") as tmp:
            prefix = os.path.join(tmp, "usr")
            done = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            check(done.returncode == 0, "cmake --install failed:\n" + done.stdout)
            check_installed(prefix)
    except AssertionError as failure:
        print("FAIL: %s" % failure)
        return 1
    print("PASS: executables, menu entry, icon and manual page installed and consistent")
    return 0


if __name__ == "__main__":
    sys.exit(main())
