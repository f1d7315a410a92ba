"""A whole Mode 1 run of the real program in a real window, driven by real X input as a person would do it.

Under a private Xvfb with the openbox window manager, the built darvio-replace starts in a fresh working directory
next to a few text files (UTF-8 with and without byte-order mark, GBK, CRLF and LF line ends). The drive:

1. clicks "添加文件" and types the files' paths into the file dialog, then presses Enter;
2. drops one more file on the file table, as a file manager does (XDND);
3. clicks the entry row of the rule table, types a keyword, Tab, a Chinese replacement, Enter;
4. presses Ctrl+Shift+P and reads the preview's totals (files, outcomes, matches), checks that no file changed, and
   closes the preview with its button;
5. presses Ctrl+Shift+H and waits for the completion text on the start button, closing any message box on the way
   with a click on its button (and keeping its text);
6. checks every file's bytes against the same replacement computed here;
7. takes a screenshot if asked;
8. edits one file by hand, presses Ctrl+Shift+Z, answers the question box with 确定 and reads the result box: every
   other file holds its bytes from before the run again, the edited one is left alone and named;
   presses Alt+F4 (the window manager closes the window) and waits for exit code 0;
9. checks dvoCf.

The AT-SPI accessibility bus is used only to find where widgets are and to read their texts; every action is a real
pointer or keyboard event.

Usage: acceptance_mode1_test.py PATH_TO_DARVIO_REPLACE [--screenshot FILE.png] [--preview-screenshot FILE.png]
Exit codes: 0 passed, 1 failed, 77 skipped (a tool of the private desktop is not installed; scripts/install-deps.sh
--test installs them all).
"""

import argparse
import codecs
import configparser
import importlib.util
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import xdriver
except ImportError:
    xdriver = None  # missing_packages() names what to install

# What the private desktop is made of: (how to tell it is there, Debian package).
PROGRAMS = [("Xvfb", "xvfb"), ("openbox", "openbox"), ("dbus-daemon", "dbus-daemon")]
PYTHON_MODULES = [("Xlib", "python3-xlib"), ("pyatspi", "python3-pyatspi")]
# The session bus starts the accessibility bus through this service file.
ACCESSIBILITY_SERVICE = ("/usr/share/dbus-1/services/org.a11y.Bus.service", "at-spi2-core")

PRODUCT_TITLE = "Darvio纯文本批量替换 V3.8.2"
FILE_DIALOG_TITLE = "选择纯文本文档:"
START_TEXT = "开始替换(CTRL+SHIFT+H)"
DONE_TEXT = "开始替换(CTRL+SHIFT+H)【替换完成!】"
KEYWORD = "Darvio"
REPLACEMENT = "达尔维奥"
# Upper bounds only: every wait polls for its condition and goes on as soon as it holds. They are generous
# because a machine busy with other work can make each step of the program take seconds.
STEP_TIMEOUT = 30.0
RUN_TIMEOUT = 60.0

# name -> (bytes on disk before the run, expected to be rewritten in UTF-8)
SAMPLES = {
    "utf8_lf.txt": ("Darvio 你好\nline two: Darvio\n".encode("utf-8"), True),
    "utf8_bom_crlf.txt": (codecs.BOM_UTF8 + "标题 Darvio\r\nDarvio 结尾\r\n".encode("utf-8"), True),
    "ascii_crlf.txt": (b"DarvioDarvio\r\nno keyword here\r\n", True),
    # GBK bytes are not UTF-8: with UTF-8 chosen the file does not fit, so it must stay as it is.
    "gbk_crlf.txt": ("中文 Darvio\r\n".encode("gbk"), False),
}
DROPPED = "dropped_lf.txt"
SAMPLES[DROPPED] = ("Darvio\n尾行\n".encode("utf-8"), True)
PREVIEW_TITLE = "预览替换"
UNDO_TITLE = "撤销替换"
# Four files would be rewritten, the GBK one would fail; the keyword occurs seven times in the four.
PREVIEW_TOTALS = "共 5 个文件：将改写 4 个，不变 0 个，将失败 1 个；共 7 处匹配。"
EDITED = "ascii_crlf.txt"
EDITED_BYTES = b"edited by hand after the run\r\n"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def expected_bytes(original):
    """What a rewrite in UTF-8 gives: BOM honoured and dropped, CRs dropped, the rule applied, CRLF line ends."""
    text = original.decode("utf-8-sig").replace("\r", "")
    return text.replace(KEYWORD, REPLACEMENT).replace("\n", "\r\n").encode("utf-8")


def make_samples(folder):
    paths = {}
    for name, (data, _) in SAMPLES.items():
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "wb") as f:
            f.write(data)
    return paths


class Drive:
    def __init__(self, desk, a11y, program, work_dir, paths):
        self.desk = desk
        self.a11y = a11y
        self.program = program
        self.work_dir = work_dir
        self.paths = paths
        self.messages = []

    def run(self, screenshot, preview_screenshot=None):
        self.window = self.desk.find_window(PRODUCT_TITLE, self.program, timeout=STEP_TIMEOUT)
        self.app = self.a11y.application(self.program, timeout=STEP_TIMEOUT)
        self.file_table = self.table_with_header("文件名")
        self.rule_table = self.table_with_header("被替换关键字")

        dialog_files = [p for name, p in self.paths.items() if name != DROPPED]
        self.add_through_dialog(dialog_files)
        self.check_file_table([os.path.basename(p) for p in dialog_files])
        self.drop([self.paths[DROPPED]])
        self.check_file_table([os.path.basename(p) for p in dialog_files] + [DROPPED])
        self.type_rule(KEYWORD, REPLACEMENT)
        self.preview(preview_screenshot)
        self.start_and_wait()
        if screenshot:
            self.desk.screenshot(screenshot, self.desk.frame(self.window))
        self.run_messages = list(self.messages)
        check_rewritten(self.paths)
        self.undo()
        self.close()

    # Finding widgets --------------------------------------------------------------------------------------------

    def table_with_header(self, header):
        column = self.a11y.find(self.app, "table column header", header, timeout=STEP_TIMEOUT)
        return column.parent

    def button(self, text):
        return self.a11y.find(self.app, "push button", text, timeout=STEP_TIMEOUT)

    def click(self, node):
        self.desk.click(*self.a11y.center(node))

    # Steps ------------------------------------------------------------------------------------------------------

    def add_through_dialog(self, paths):
        self.click(self.button("添加文件"))
        dialog = self.desk.find_window(FILE_DIALOG_TITLE, self.program, timeout=STEP_TIMEOUT)
        self.desk.wait_focused(dialog, STEP_TIMEOUT)
        # The file name box has the focus; several files are typed as quoted names.
        self.desk.type_text(" ".join('"%s"' % p for p in paths))
        self.desk.key("Return")
        xdriver.wait_until(lambda: not self.desk.is_viewable(dialog), STEP_TIMEOUT,
                           "the file dialog to close")

    def drop(self, paths):
        x, y = self.a11y.center(self.file_table)
        check(self.desk.drop_files(self.window, x, y, paths, STEP_TIMEOUT), "the window refused the drop of %r" % paths)

    def check_file_table(self, names):
        def rows():
            count, _ = self.a11y.table_size(self.file_table)
            return [self.a11y.name(self.a11y.cell(self.file_table, r, 0)) for r in range(count)]
        try:
            xdriver.wait_until(lambda: rows() == names, STEP_TIMEOUT, "the file table to list %r" % names)
        except xdriver.DriverError:
            raise AssertionError("the file table lists %r, expected %r" % (rows(), names)) from None

    def type_rule(self, keyword, replacement):
        self.click(self.a11y.cell(self.rule_table, 0, 0))
        self.desk.wait_focused(self.window, STEP_TIMEOUT)
        self.desk.type_text(keyword)
        self.desk.key("Tab")
        self.desk.type_text(replacement)
        self.desk.key("Return")

        # The keyword's Tab already adds the new entry row; the replacement arrives with the Return after it.
        def first_row():
            return [self.a11y.name(self.a11y.cell(self.rule_table, 0, c)) for c in (0, 1)]

        def entered():
            return self.a11y.table_size(self.rule_table)[0] == 2 and first_row() == [keyword, replacement]
        try:
            xdriver.wait_until(entered, STEP_TIMEOUT, "the typed rule above a new entry row")
        except xdriver.DriverError:
            raise AssertionError("the rule table has %d rows, the first reads %r"
                                 % (self.a11y.table_size(self.rule_table)[0], first_row())) from None

    def start_and_wait(self):
        start = self.button(START_TEXT)
        self.desk.wait_focused(self.window, STEP_TIMEOUT)
        self.desk.key("ctrl+shift+h")

        def finished():
            self.close_message_boxes()
            return self.a11y.name(start) == DONE_TEXT
        try:
            xdriver.wait_until(finished, RUN_TIMEOUT, "the completion text on the start button", interval=0.2)
        except xdriver.DriverError:
            raise AssertionError("the start button reads %r, not the completion text; message boxes: %r"
                                 % (self.a11y.name(start), self.messages)) from None
        # The list of files left alone follows the completion text, in a message box of its own.
        left_alone = [name for name, (_, rewritten) in SAMPLES.items() if not rewritten]

        def all_named():
            self.close_message_boxes()
            return all(name in self.message_text() for name in left_alone)
        try:
            xdriver.wait_until(all_named, STEP_TIMEOUT, "a message box naming %r" % left_alone, interval=0.2)
        except xdriver.DriverError:
            raise AssertionError("no message box named the files left alone %r (message boxes: %r)"
                                 % (left_alone, self.messages)) from None
        self.desk.wait_focused(self.window, STEP_TIMEOUT)

    def preview(self, screenshot):
        self.desk.wait_focused(self.window, STEP_TIMEOUT)
        self.desk.key("ctrl+shift+p")
        window = self.desk.find_window(PREVIEW_TITLE, self.program, timeout=STEP_TIMEOUT)
        dialog = self.a11y.find(self.app, "dialog", PREVIEW_TITLE, timeout=STEP_TIMEOUT)

        def totals():
            shown = [node.name for node in self.a11y.find_all(dialog, "label") if node.name.startswith("共 ")]
            return shown[0] if shown else None
        try:
            xdriver.wait_until(lambda: totals() is not None, RUN_TIMEOUT, "the preview's totals", interval=0.2)
        except xdriver.DriverError:
            raise AssertionError("the preview shows no totals") from None
        check(totals() == PREVIEW_TOTALS, "the preview's totals read %r, expected %r" % (totals(), PREVIEW_TOTALS))
        for name, (original, _) in SAMPLES.items():
            with open(self.paths[name], "rb") as f:
                check(f.read() == original, "the preview wrote %s" % name)
        self.desk.wait_focused(window, STEP_TIMEOUT)
        if screenshot:
            # The first file's text before and after is shown once the list has its first row selected.
            xdriver.wait_until(lambda: any("/texts/" in (n.name or "") for n in self.a11y.find_all(dialog, "label")),
                               STEP_TIMEOUT, "the selected file's name above its text", interval=0.2)
            self.desk.screenshot(screenshot, self.desk.frame(window))
        self.click(self.a11y.find(dialog, "push button", "关闭", timeout=STEP_TIMEOUT))
        xdriver.wait_until(lambda: not self.desk.is_viewable(window), STEP_TIMEOUT, "the preview to close")

    def undo(self):
        with open(self.paths[EDITED], "wb") as f:
            f.write(EDITED_BYTES)
        self.desk.wait_focused(self.window, STEP_TIMEOUT)
        self.desk.key("ctrl+shift+z")
        self.question = self.answer_box(UNDO_TITLE, "确定")
        self.undo_result = self.answer_box(UNDO_TITLE, "确定")
        self.desk.wait_focused(self.window, STEP_TIMEOUT)

    def answer_box(self, title, button):
        """Waits for a message box with the title, keeps its texts and clicks its button of that name."""
        def box_found():
            boxes = [box for box in self.a11y.find_all(self.app, "alert") + self.a11y.find_all(self.app, "dialog")
                     if box.name == title]
            return boxes[0] if boxes else None
        box = xdriver.wait_until(box_found, RUN_TIMEOUT, "a message box titled %r" % title, interval=0.2)
        labels = [node.name for node in self.a11y.find_all(box, "label") if node.name]
        window = self.desk.find_window(title, self.program, timeout=STEP_TIMEOUT)
        self.desk.wait_focused(window, STEP_TIMEOUT)
        self.click(self.a11y.find(box, "push button", button, timeout=STEP_TIMEOUT))

        # The next box can take the place of this one in the accessibility tree: closed, or no longer this text.
        def closed():
            if self.a11y.gone(box):
                return True
            try:
                return [node.name for node in self.a11y.find_all(box, "label") if node.name] != labels
            except Exception:
                return True
        xdriver.wait_until(closed, STEP_TIMEOUT, "the message box %r to close" % labels)
        return labels

    def message_text(self):
        return " ".join(" ".join(labels) for _, labels in self.messages)

    def close_message_boxes(self):
        """Keeps the texts of any message box and closes it with a click on its button."""
        for box in self.a11y.find_all(self.app, "alert") + self.a11y.find_all(self.app, "dialog"):
            labels = [node.name for node in self.a11y.find_all(box, "label") if node.name]
            self.messages.append((box.name, labels))
            # Clicked only once the window manager has placed the box and given it the keyboard, so that the
            # click lands where the box's button really is.
            window = self.desk.find_window(box.name, self.program, timeout=STEP_TIMEOUT)
            self.desk.wait_focused(window, STEP_TIMEOUT)
            buttons = self.a11y.find_all(box, "push button")
            check(buttons, "a message box without a button: %r" % labels)
            self.click(buttons[0])
            xdriver.wait_until(lambda: self.a11y.gone(box), STEP_TIMEOUT, "the message box %r to close" % labels)

    def close(self):
        # A window blocked by a message box ignores the window manager's close request, as it should.
        open_boxes = self.a11y.find_all(self.app, "alert") + self.a11y.find_all(self.app, "dialog")
        check(not open_boxes, "a message box is still open: %r" % [box.name for box in open_boxes])
        # Alt+F4 goes to the window manager (openbox's standard key binding), which asks the window to close with
        # WM_DELETE_WINDOW, just as for a click on the close button of its title bar.
        self.desk.wait_focused(self.window, STEP_TIMEOUT)
        self.desk.key("alt+F4")
        code = self.program.wait(STEP_TIMEOUT)
        check(code == 0, "the program exited with %s" % code)


def check_rewritten(paths):
    for name, (original, rewritten) in SAMPLES.items():
        with open(paths[name], "rb") as f:
            now = f.read()
        want = expected_bytes(original) if rewritten else original
        check(now == want, "%s holds %r, expected %r" % (name, now, want))


def check_undone(paths, question, result):
    """Every file as before the run, byte for byte, but the one edited after it, which is left alone and named."""
    for name, (original, _) in SAMPLES.items():
        with open(paths[name], "rb") as f:
            now = f.read()
        want = EDITED_BYTES if name == EDITED else original
        check(now == want, "after the undo %s holds %r, expected %r" % (name, now, want))
    asked = " ".join(question)
    check("将把改写的 3 个文件恢复为替换前的内容。" in asked and "另有 1 个文件" in asked,
          "the question says %r" % asked)
    told = " ".join(result)
    check("已恢复 3 个文件。" in told and EDITED in told, "the result box says %r" % told)
    for name, (_, rewritten) in SAMPLES.items():
        if name != EDITED:
            check(name not in told, "the result box names %s, which was put back: %r" % (name, told))


def check_results(work_dir, paths, messages):
    # A file that could not be done must be named to the user, in one warning at the end, and no other file.
    check(len(messages) == 1, "expected one message box, saw %r" % messages)
    shown = " ".join(messages[0][1])
    for name, (_, rewritten) in SAMPLES.items():
        if rewritten:
            check(name not in shown, "%s was rewritten but the warning names it: %r" % (name, shown))
        else:
            check(name in shown, "%s was left alone but the warning does not name it: %r" % (name, shown))
    settings = configparser.ConfigParser()
    check(settings.read(os.path.join(work_dir, "dvoCf"), encoding="utf-8"), "no dvoCf after exit")
    for key in ("way", "tt", "coder"):
        check(settings.get("set", key, fallback=None) == "0", "dvoCf [set] %s is not 0" % key)


def run(executable, screenshot, preview_screenshot):
    with tempfile.TemporaryDirectory(prefix="darvio-accept-") as work_dir:
        texts = os.path.join(work_dir, "texts")
        os.mkdir(texts)
        paths = make_samples(texts)
        with xdriver.XServer(1280, 800, window_manager=True, start_timeout=STEP_TIMEOUT) as server, \
                xdriver.SessionBus(server, start_timeout=STEP_TIMEOUT) as bus, \
                xdriver.Desktop(server) as desk:
            a11y = xdriver.Accessibility(bus, desk)
            with xdriver.Program(server, [executable], cwd=work_dir, env_extra=bus.program_env()) as program:
                drive = Drive(desk, a11y, program, work_dir, paths)
                try:
                    drive.run(screenshot, preview_screenshot)
                except (AssertionError, xdriver.DriverError) as failure:
                    shot = os.path.join(tempfile.gettempdir(), "darvio-acceptance-failure.png")
                    desk.screenshot(shot)
                    raise AssertionError("%s\n(screen at failure: %s)\n--- program output ---\n%s"
                                         % (failure, shot, program.output_text().strip() or "(none)")) from None
        check_results(work_dir, paths, drive.run_messages)
        check_undone(paths, drive.question, drive.undo_result)


def missing_packages():
    missing = [package for program, package in PROGRAMS if shutil.which(program) is None]
    missing += [package for module, package in PYTHON_MODULES if importlib.util.find_spec(module) is None]
    if not os.path.exists(ACCESSIBILITY_SERVICE[0]):
        missing.append(ACCESSIBILITY_SERVICE[1])
    return missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("executable")
    parser.add_argument("--screenshot", help="save a picture of the window after the run")
    parser.add_argument("--preview-screenshot", help="save a picture of the preview before the run")
    args = parser.parse_args()
    missing = missing_packages()
    if missing:
        print("SKIP: not installed: %s" % " ".join(missing))
        return 77
    xdriver.exit_cleanly_on_termination()
    try:
        run(os.path.abspath(args.executable), args.screenshot and os.path.abspath(args.screenshot),
            args.preview_screenshot and os.path.abspath(args.preview_screenshot))
    except (AssertionError, xdriver.DriverError) as failure:
        print("FAIL: %s" % failure)
        return 1
    print("PASS: a Mode 1 run driven by real input: the preview wrote nothing, the run rewrote every fitting file "
          "and left the GBK file alone, the undo gave every file back but the one edited after the run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
