"""The real program on a real X server: it starts, shows its titled window, closes on a window manager's request,
exits 0 and leaves its three view choices in dvoCf.

Usage: window_close_test.py PATH_TO_DARVIO_REPLACE
Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb on this machine).
"""

import configparser
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import xdriver
except ImportError as missing:
    print("FAIL: %s (the X tests need Debian's python3 with python3-xlib)" % missing)
    sys.exit(1)

PRODUCT_TITLE = "Darvio纯文本批量替换 V3.8.2"
START_TIMEOUT = 10.0
EXIT_TIMEOUT = 10.0


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_title(title):
    check(title.startswith(PRODUCT_TITLE + " "), "the title %r does not start with %r and a blank"
          % (title, PRODUCT_TITLE))
    check(title[len(PRODUCT_TITLE) + 1:].strip(), "the title %r has no credit after the product name" % title)


def check_settings(work_dir):
    path = os.path.join(work_dir, "dvoCf")
    check(os.path.isfile(path), "no dvoCf in the working directory after exit (files: %r)" % os.listdir(work_dir))
    with open(path, "rb") as f:
        raw = f.read()
    settings = configparser.ConfigParser()
    settings.read_string(raw.decode("utf-8"))
    check(settings.has_section("set"), "dvoCf has no [set] group: %r" % raw)
    # A fresh working directory means no saved choices: Mode 1, table view, UTF-8 are the defaults written back.
    for key in ("way", "tt", "coder"):
        check(settings.get("set", key, fallback=None) == "0", "dvoCf [set] %s is not 0: %r" % (key, raw))


def run(executable):
    with tempfile.TemporaryDirectory(prefix="darvio-xtest-") as work_dir, \
            xdriver.XServer(1024, 768) as server, \
            xdriver.Desktop(server) as desk, \
            xdriver.Program(server, [executable], cwd=work_dir) as program:
        try:
            drive(desk, program, work_dir)
        except (AssertionError, xdriver.DriverError) as failure:
            output = program.output_text().strip()
            raise AssertionError("%s\n--- program output ---\n%s" % (failure, output or "(none)")) from None


def drive(desk, program, work_dir):
    window = desk.find_window(PRODUCT_TITLE, program, timeout=START_TIMEOUT)
    check_title(desk.window_title(window))
    state = desk.net_wm_state(window)
    check({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= state,
          "the window did not ask to be maximised (_NET_WM_STATE %s)" % sorted(state))

    desk.close_window(window)
    code = program.wait(EXIT_TIMEOUT)
    check(code == 0, "the program exited with %s after the close request" % code)
    check_settings(work_dir)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not xdriver.xvfb_available():
        print("SKIP: Xvfb is not installed")
        return 77
    xdriver.exit_cleanly_on_termination()
    executable = os.path.abspath(sys.argv[1])
    try:
        run(executable)
    except (AssertionError, xdriver.DriverError) as failure:
        print("FAIL: %s" % failure)
        return 1
    print("PASS: the window opened titled, closed on WM_DELETE_WINDOW, and dvoCf holds way, tt, coder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
