"""The Windows installer under Wine, as a user and an administrator meet it: silent installations into a fresh
Wine prefix (the default folder, then a folder with a Chinese name and a space), the installed files, shortcuts,
"Apps & features" entry, right-click entries and PATH; the installed program started as its shortcut and as
Explorer's right-click start it, with and without a window already open; silent removal, after which nothing of
the program is left and the user's files are as they were.

Wine shows no Explorer and no "Apps & features": the right-click is run as Explorer runs it (the registered
command, %1 replaced by the folder's path, started in the folder above it), and the entries are read back from
the registry. The window shows what it listed through its debug log, which Qt writes to standard error when
QT_FORCE_STDERR_LOGGING is set.

Usage: install_windows_test.py SETUP_EXE ZIP   (DISPLAY: an X server for the window; run by test-windows.sh)
Exit codes: 0 passed, 1 failed.
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
PRODUCT = "Darvio纯文本批量替换"
PUBLISHER = "Darvio 开发组"
VERSION = "3.8.2"
VERB_TEXT = "用 Darvio 批量替换"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Darvio"
OWN_KEY = r"HKCU\Software\Darvio"
FOLDER_VERB = r"HKCU\Software\Classes\Directory\shell\DarvioReplace"
TXT_VERB = r"HKCU\Software\Classes\SystemFileAssociations\.txt\shell\DarvioReplace"
# Keys the installer makes only to hold its own, which the uninstaller takes away when they are empty again.
HOLDER_KEYS = [r"HKCU\Software\Classes\Directory", r"HKCU\Software\Classes\SystemFileAssociations"]
USER_PATH = r"C:\已有 工具;%USERPROFILE%\bin"
CHINESE_FOLDER = r"C:\程序 目录\Darvio 工具"


class Failed(Exception):
    pass


passed = 0
failures = []


def check(condition, message):
    global passed
    if condition:
        passed += 1
        print("ok - " + message)
    else:
        failures.append(message)
        print("FAIL - " + message)


def require(condition, message):
    """A check the rest of the run cannot do without."""
    check(condition, message)
    if not condition:
        raise Failed(message)


def console_text(data):
    # Wine's console programs write the ANSI/OEM code page (936) to a pipe.
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("gbk", "replace")


def read_lnk(path):
    """Target, working folder and icon of a shell link (the parts of [MS-SHLLINK] Wine writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        return None
    flags = struct.unpack_from("<I", data, 20)[0]
    position = 76
    if flags & 0x1:  # HasLinkTargetIDList
        position += 2 + struct.unpack_from("<H", data, position)[0]
    target = None
    if flags & 0x2:  # HasLinkInfo
        size, header, info_flags, _volume, base = struct.unpack_from("<IIIII", data, position)
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            if header >= 0x24:
                base = struct.unpack_from("<I", data, position + 28)[0]
                end = position + base
                while data[end:end + 2] != b"\0\0":
                    end += 2
                target = data[position + base:end].decode("utf-16-le")
            else:
                end = data.index(b"\0", position + base)
                target = data[position + base:end].decode("gbk")
        position += size
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, position)[0]
            position += 2
            length = count * 2 if unicode else count
            strings[name] = data[position:position + length].decode("utf-16-le" if unicode else "gbk").rstrip("\0")
            position += length
    return {"target": target, "workdir": strings.get("workdir"), "icon": strings.get("icon")}


def tree_digest(folder):
    digest = {}
    for parent, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                digest[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return digest


class Prefix:
    """A fresh Wine prefix of its own, on code page 936, with a home folder of its own: Wine links the Desktop
    to the home folder, which must not be the machine's."""

    def __init__(self, root):
        self.root = root
        self.path = os.path.join(root, "prefix")
        self.home = os.path.join(root, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ)
        self.env.pop("WINEPATH", None)  # the installed program finds its DLLs beside itself
        self.env.update({
            "WINEPREFIX": self.path, "WINEDEBUG": "-all", "HOME": self.home,
            "LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8",
            # No menu entries on this machine for the shortcuts; no Mono or Gecko download prompts.
            "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree=;mshtml=",
        })
        self.wine(["wineboot", "--init"], timeout=600)
        self.wait()
        self.reg_add(r"HKCU\Environment", "QT_FORCE_STDERR_LOGGING", "REG_SZ", "1")
        self.reg_add(r"HKCU\Environment", "Path", "REG_EXPAND_SZ", USER_PATH)
        self.user_profile = self.expand("%USERPROFILE%")
        self.local_app_data = self.expand("%LOCALAPPDATA%")
        self.app_data = self.expand("%APPDATA%")
        self.temp = self.expand("%TEMP%")

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wine(self, arguments, timeout=120, cwd=None, check_status=False):
        # Output into files, not pipes: a Wine server started by this program would hold a pipe open after it.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run([WINE] + arguments, env=self.env, cwd=cwd, stdout=out, stderr=err,
                                    timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(arguments, status, out.read(), err.read())
        if check_status and result.returncode != 0:
            raise Failed("%s gave %d: %s" % (arguments, result.returncode, console_text(result.stderr)))
        return result

    def start(self, arguments, log, cwd):
        with open(log, "wb") as out:
            return subprocess.Popen([WINE] + arguments, env=self.env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)

    def wait(self):
        """Until every Windows program of the prefix has ended (an uninstaller runs on from a copy of itself) and
        the Wine server with them."""
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=300, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def expand(self, text):
        return console_text(self.wine(["cmd", "/c", "echo " + text], check_status=True).stdout).strip()

    def reg_add(self, key, name, kind, data):
        self.wine(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"], check_status=True)

    def reg_values(self, key):
        """The values of a key (name: data), or None when it does not exist."""
        result = self.wine(["reg", "query", key])
        if result.returncode != 0:
            return None
        values = {}
        header = key.split("\\", 1)[1].lower()
        in_key = False
        for line in console_text(result.stdout).splitlines():
            if not line.startswith(" "):
                in_key = line.strip().lower().endswith(header)
                continue
            match = re.match(r"^\s+(.*?)\s+(REG_\w+)\s*(.*)$", line)
            if in_key and match:
                name = "" if match.group(1).startswith("(") else match.group(1)
                data = match.group(3)
                values[name] = int(data, 16) if match.group(2) == "REG_DWORD" else data
        return values

    def unix(self, windows_path):
        drive, rest = windows_path[0].lower(), windows_path[3:].replace("\\", "/")
        if drive == "z":
            return "/" + rest
        return os.path.join(self.path, "drive_" + drive, rest)


def windows_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


def window_shown(display):
    # In a UTF-8 locale: elsewhere xwininfo cannot show the Chinese title at all.
    tree = subprocess.run(["xwininfo", "-root", "-tree"],
                          env={"DISPLAY": display, "PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8"},
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return "Darvio纯文本批量替换".encode("utf-8") in tree


def read_log(log):
    with open(log, "rb") as f:
        return console_text(f.read()).replace("\r", "")


def import_lines(log):
    """The lines in which the window names a folder it imported and counts its Mode 1 list."""
    return [line.strip() for line in read_log(log).splitlines()
            if line.strip().startswith('"') or line.strip().startswith("File Number:")]


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.5)
    return condition()


class Installation:
    """One silent installation and what it should have put in place."""

    def __init__(self, prefix, folder, options, zip_files):
        self.prefix = prefix
        self.folder = folder
        self.options = options
        self.zip_files = zip_files
        self.start_menu = prefix.unix(prefix.app_data + "\\Microsoft\\Windows\\Start Menu\\Programs\\"
                                      + PRODUCT + ".lnk")
        self.desktop = prefix.unix(prefix.user_profile + "\\Desktop\\" + PRODUCT + ".lnk")
        self.exe = folder + "\\darvio-replace.exe"

    def install(self, setup):
        # /D= must end the command line without quotes, which only a command interpreter passes on.
        command = " ".join([windows_path(setup), "/S"] + self.options + ["/D=" + self.folder])
        result = self.prefix.wine(["cmd", "/c", command], timeout=300)
        self.prefix.wait()
        require(result.returncode == 0, "silent installation %s exits with 0 (gave %d)" % (command, result.returncode))

    def check_files(self):
        installed = {}
        root = self.prefix.unix(self.folder)
        for parent, _dirs, files in os.walk(root):
            for name in files:
                path = os.path.join(parent, name)
                with open(path, "rb") as f:
                    installed[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
        expected = set(self.zip_files) | {"uninstall.exe"}
        check(set(installed) == expected, "the installed files are the zip's and the uninstaller (extra: %s, missing: %s)"
              % (sorted(set(installed) - expected), sorted(expected - set(installed))))
        same = [name for name in self.zip_files if installed.get(name) == self.zip_files[name]]
        check(len(same) == len(self.zip_files), "every installed file is the zip's byte for byte")
        return sum(len(data) for data in installed.values())

    def check_shortcut(self, path, what):
        link = read_lnk(path) if os.path.exists(path) else None
        check(link is not None, "%s %s exists" % (what, path))
        if link:
            check(link["target"] == self.exe, "%s starts %s (is %r)" % (what, self.exe, link["target"]))
            check(link["workdir"] == self.folder, "%s starts in the program's folder (is %r)" % (what, link["workdir"]))
            check(link["icon"] == self.exe, "%s shows the program's icon (is %r)" % (what, link["icon"]))

    def check_entries(self, installed_bytes, desktop, verbs, on_path):
        self.check_shortcut(self.start_menu, "the Start-menu shortcut")
        if desktop:
            self.check_shortcut(self.desktop, "the desktop shortcut")
        else:
            check(not os.path.exists(self.desktop), "no desktop shortcut when it was not chosen")

        entry = self.prefix.reg_values(UNINSTALL_KEY) or {}
        quoted_uninstaller = '"%s\\uninstall.exe"' % self.folder
        expected = {"DisplayName": PRODUCT, "DisplayVersion": VERSION, "Publisher": PUBLISHER,
                    "DisplayIcon": self.exe + ",0", "InstallLocation": self.folder,
                    "UninstallString": quoted_uninstaller, "QuietUninstallString": quoted_uninstaller + " /S",
                    "VersionMajor": 3, "VersionMinor": 8, "NoModify": 1, "NoRepair": 1}
        for name, value in expected.items():
            check(entry.get(name) == value, "Apps & features: %s is %r (is %r)" % (name, value, entry.get(name)))
        size = entry.get("EstimatedSize", -1)
        check(size == installed_bytes // 1024,
              "Apps & features: EstimatedSize %d KB is the installed files' %d KB" % (size, installed_bytes // 1024))

        command = '"%s" "%%1"' % self.exe
        for key, what in ((FOLDER_VERB, "folders"), (TXT_VERB, ".txt files")):
            verb = self.prefix.reg_values(key)
            if not verbs:
                check(verb is None, "no right-click entry on %s when it was not chosen" % what)
                continue
            check(verb is not None and verb.get("") == VERB_TEXT and verb.get("MUIVerb") == VERB_TEXT,
                  "right-click entry %r on %s (is %r)" % (VERB_TEXT, what, verb))
            check(verb is not None and verb.get("Icon") == self.exe + ",0", "right-click entry on %s has the icon" % what)
            run = self.prefix.reg_values(key + "\\command") or {}
            check(run.get("") == command, "right-click on %s runs %s (is %r)" % (what, command, run.get("")))

        path = (self.prefix.reg_values(r"HKCU\Environment") or {}).get("Path")
        wanted = USER_PATH + ";" + self.folder if on_path else USER_PATH
        check(path == wanted, "the user's PATH is %r (is %r)" % (wanted, path))

    def right_click_command(self, key):
        """The program and argument Explorer would start for a right-click on path."""
        command = (self.prefix.reg_values(key + "\\command") or {}).get("", "")
        match = re.match(r'^"([^"]+)" "%1"$', command)
        require(match is not None, "the right-click command %r is a quoted program and a quoted %%1" % command)
        return match.group(1)

    def uninstall(self, user_folder):
        before = tree_digest(user_folder)
        command = (self.prefix.reg_values(UNINSTALL_KEY) or {}).get("QuietUninstallString", "")
        match = re.match(r'^"([^"]+)" /S$', command)
        require(match is not None, "a quiet uninstall command is registered (%r)" % command)
        result = self.prefix.wine([match.group(1), "/S"], timeout=300)
        self.prefix.wait()
        check(result.returncode == 0, "silent removal exits with 0 (gave %d)" % result.returncode)
        check(not os.path.exists(self.prefix.unix(self.folder)), "the program's folder %s is gone" % self.folder)
        check(not os.path.exists(self.start_menu), "the Start-menu shortcut is gone")
        check(not os.path.exists(self.desktop), "the desktop shortcut is gone")
        for key in [UNINSTALL_KEY, OWN_KEY, FOLDER_VERB, TXT_VERB] + HOLDER_KEYS:
            check(self.prefix.reg_values(key) is None, "registry key %s is gone" % key)
        path = (self.prefix.reg_values(r"HKCU\Environment") or {}).get("Path")
        check(path == USER_PATH, "the user's PATH is as before the installation (is %r)" % path)
        temp = self.prefix.unix(self.prefix.temp)
        left = [name for name in os.listdir(temp) if name.startswith("darvio")] if os.path.isdir(temp) else []
        check(left == [], "nothing of the program in the temporary folder (%s)" % left)
        check(tree_digest(user_folder) == before, "the user's files are as they were")


def right_click_checks(prefix, installation, work, display, try_removal=False):
    """The installed program as the Start menu and Explorer start it; with try_removal, a removal while it runs."""
    folder = os.path.join(work, "资料 文件夹")
    loose = os.path.join(work, "单独 文件.txt")
    second = os.path.join(work, "第二 文件夹")
    for path in (os.path.join(folder, "一.txt"), os.path.join(folder, "二.txt"), os.path.join(folder, "子", "三.txt"),
                 os.path.join(folder, "备注.md"), loose, os.path.join(second, "四.txt")):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write("文本\n")
    program_folder = prefix.unix(installation.folder)
    folder_program = installation.right_click_command(FOLDER_VERB)
    txt_program = installation.right_click_command(TXT_VERB)

    # Started from the Start menu: in the program's folder, without arguments.
    log = os.path.join(work, "window.log")
    window = prefix.start([installation.exe], log, cwd=program_folder)
    try:
        require(wait_for(lambda: window_shown(display), 90),
                "the installed program shows its window (it said: %r)" % read_log(log)[-2000:])
        # Explorer: one start per item, in the folder above it; each hands its path to the open window and ends.
        for program, item in ((folder_program, folder), (txt_program, loose), (folder_program, second)):
            start = prefix.start([program, windows_path(item)], os.path.join(work, "handover.log"), cwd=work)
            try:
                code = start.wait(timeout=90)
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, "a right-click start on %s hands it to the open window and ends (exit %r)"
                  % (os.path.basename(item), code))
        expected = ['"%s"' % windows_path(folder).replace("\\", "/"), "File Number: 2",
                    '"%s"' % windows_path(second).replace("\\", "/"), "File Number: 4"]
        wait_for(lambda: import_lines(log)[-1:] == expected[-1:], 60)
        check(import_lines(log) == expected,
              "the open window lists the folder's text files, then the .txt file, then the second folder: %r"
              % import_lines(log))
        check(not os.path.exists(os.path.join(work, "dvoCf")), "no settings file in the right-clicked folder's parent")
        if try_removal:
            # In place (_?=), so that its own exit code comes back: a running program's files cannot go.
            removal = prefix.wine([installation.folder + "\\uninstall.exe", "/S", "_?=" + installation.folder])
            check(removal.returncode == 2, "silent removal gives up while the window runs (exit %d)" % removal.returncode)
            check(os.path.exists(prefix.unix(installation.exe)) and prefix.reg_values(UNINSTALL_KEY) is not None
                  and prefix.reg_values(FOLDER_VERB) is not None, "and leaves the installation as it was")
    finally:
        # As the user closes it: the window saves its settings where it was started.
        prefix.wine(["taskkill", "/im", "darvio-replace.exe"])
        try:
            window.wait(timeout=60)
        except subprocess.TimeoutExpired:
            window.kill()
    check(window.returncode == 0, "the window closed normally (exit %r)" % window.returncode)
    settings = os.path.join(program_folder, "dvoCf")
    check(os.path.exists(settings), "the window keeps its settings in the program's folder")

    # No window open: the right-click opens one, which imports with sub-folders as the folder dialog was left.
    with open(settings, "w", encoding="utf-8") as f:
        f.write("[check]\r\nc1=1\r\n")
    log = os.path.join(work, "right-click.log")
    window = prefix.start([folder_program, windows_path(folder)], log, cwd=work)
    try:
        ok = wait_for(lambda: "File Number: 3" in import_lines(log), 90)
        check(ok and window.poll() is None,
              "a right-click without a window open opens one listing the folder with its sub-folder: %r"
              % import_lines(log))
        check(not os.path.exists(os.path.join(work, "dvoCf")), "no settings file where Explorer started it")
    finally:
        prefix.wine(["taskkill", "/im", "darvio-replace.exe"])
        try:
            window.wait(timeout=60)
        except subprocess.TimeoutExpired:
            window.kill()


def main():
    setup, package = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = os.environ.get("DISPLAY", "")
    with zipfile.ZipFile(package) as archive:
        zip_files = {name.split("/", 1)[1]: archive.read(name) for name in archive.namelist()
                     if not name.endswith("/") and "/" in name}
    root = tempfile.mkdtemp(prefix="darvio-setup-test.")
    prefix = None
    try:
        prefix = Prefix(root)
        user_folder = os.path.join(root, "用户 文件")
        os.makedirs(user_folder)

        # 1. An administrator's silent installation with the defaults: per user, into %LOCALAPPDATA%\Programs.
        default = Installation(prefix, prefix.local_app_data + "\\Programs\\Darvio", [], zip_files)
        default.install(setup)
        size = default.check_files()
        default.check_entries(size, desktop=True, verbs=True, on_path=False)
        right_click_checks(prefix, default, user_folder, display, try_removal=True)
        default.uninstall(user_folder)

        # 2. Into a folder with a Chinese name and a space, with PATH and without the desktop shortcut.
        chinese = Installation(prefix, CHINESE_FOLDER, ["/ADDTOPATH", "/NODESKTOP"], zip_files)
        chinese.install(setup)
        size = chinese.check_files()
        chinese.check_entries(size, desktop=False, verbs=True, on_path=True)
        # A new command prompt finds darvio through the user's PATH.
        version = prefix.wine(["cmd", "/c", "darvio", "--version"], cwd=user_folder)
        check(version.returncode == 0 and console_text(version.stdout).startswith("darvio " + VERSION),
              "darvio --version through PATH: %r" % console_text(version.stdout + version.stderr))
        right_click_checks(prefix, chinese, os.path.join(user_folder, "第二次"), display)
        chinese.uninstall(user_folder)

        # 3. Without the right-click entries.
        plain = Installation(prefix, CHINESE_FOLDER, ["/NOCONTEXTMENU"], zip_files)
        plain.install(setup)
        size = plain.check_files()
        plain.check_entries(size, desktop=True, verbs=False, on_path=False)
        plain.uninstall(user_folder)
    except Failed:
        pass
    except Exception as error:  # a broken step of the test itself counts as a failure, with its reason
        failures.append("%s: %s" % (type(error).__name__, error))
        print("FAIL - %s: %s" % (type(error).__name__, error))
    finally:
        if prefix:
            prefix.close()
        shutil.rmtree(root, ignore_errors=True)
    print("installer checks: %d passed, %d failed" % (passed, len(failures)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
