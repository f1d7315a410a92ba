"""Drives real programs on a private X server, the way a person at the keyboard and mouse would.

Everything here talks the X protocol only (python3-xlib): the program under test cannot tell these events from a
user's. The pieces:

- XServer: a private Xvfb on a free display number, optionally with the openbox window manager, always stopped.
- Program: one started executable with its output captured, waited for with a time limit, killed if need be.
- Desktop: windows found by title and closed as a window manager closes them, pointer and keyboard (XTest), file
  drops (the XDND protocol a file manager speaks) and screenshots (PNG).
- SessionBus and Accessibility: a private D-Bus session and the AT-SPI view of the program's widgets, used only to
  look: where a button or a table cell is on the screen and what it reads. Acting is always real X input.

Every wait has a time limit and raises DriverError with a readable message when it runs out.
"""

import contextlib
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

from Xlib import X, XK, Xatom, display as xdisplay, error as xerror
from Xlib.ext import xtest
from Xlib.protocol import event as xevent


class DriverError(Exception):
    """A step of the drive did not happen in time, or the desktop is not as expected."""


def wait_until(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns something true; returns that value or raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise DriverError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def xvfb_available():
    return shutil.which("Xvfb") is not None


def exit_cleanly_on_termination():
    """Turns SIGTERM and SIGHUP (a test runner's time-out) into SystemExit, so every server is still stopped."""
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, leave)


class XServer:
    """A private Xvfb. Use as a context manager: the server (and the window manager) are stopped on every exit."""

    def __init__(self, width=1280, height=800, window_manager=False, start_timeout=10.0):
        self.width = width
        self.height = height
        self.window_manager = window_manager
        self.start_timeout = start_timeout
        self.display_name = None
        self._xvfb = None
        self._wm = None
        self._log = None
        self._runtime_dir = None

    def __enter__(self):
        try:
            # mkdtemp makes the folder 0700, as a runtime folder must be.
            self._runtime_dir = tempfile.mkdtemp(prefix="xdriver-runtime-")
            self._start_xvfb()
            if self.window_manager:
                self._start_openbox()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def env(self, **extra):
        """The environment for a program on this server: real X (never offscreen), Qt's own dialogs, and no
        session bus of the developer's desktop (a SessionBus passes its own through extra)."""
        env = dict(os.environ)
        env["DISPLAY"] = self.display_name
        # Runtime and cache files of everything started here stay in one private folder, removed at the end.
        env["XDG_RUNTIME_DIR"] = self._runtime_dir
        env["XDG_CACHE_HOME"] = self._runtime_dir
        # So are the runs the window keeps in its application data.
        env["XDG_DATA_HOME"] = os.path.join(self._runtime_dir, "data")
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORMTHEME",
                     "DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
            env.pop(name, None)
        env.update(extra)
        return env

    def _start_xvfb(self):
        # -displayfd lets the server pick a free display number itself, so parallel runs never collide.
        self._log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        try:
            self._xvfb = start_tool(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                 "-screen", "0", "%dx%dx24" % (self.width, self.height)], "xvfb",
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                start_new_session=True)
            os.close(write_end)
            write_end = None
            number = self._read_display_number(read_end)
        finally:
            if write_end is not None:
                os.close(write_end)
            os.close(read_end)
        self.display_name = ":%d" % number

    def _read_display_number(self, fd):
        deadline = time.monotonic() + self.start_timeout
        text = b""
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or self._xvfb.poll() is not None:
                raise DriverError("Xvfb did not start: " + self.server_log())
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    raise DriverError("Xvfb closed its display pipe: " + self.server_log())
                text += chunk
        return int(text.strip())

    def _start_openbox(self):
        # An empty configuration folder: openbox takes its standard settings (key bindings such as Alt+F4 among
        # them), never those of the developer's own desktop.
        env = self.env(XDG_CONFIG_HOME=self._runtime_dir)
        self._wm = start_tool(["openbox", "--sm-disable"], "openbox", env=env, stdin=subprocess.DEVNULL,
                              stdout=self._log, stderr=self._log, start_new_session=True)
        with contextlib.closing(xdisplay.Display(self.display_name)) as d:
            check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
            root = d.screen().root
            wait_until(lambda: root.get_full_property(check, Xatom.WINDOW) is not None,
                       self.start_timeout, "openbox to manage the screen")

    def server_log(self):
        if self._log is None:
            return ""
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace").strip()

    def stop(self):
        for proc in (self._wm, self._xvfb):
            stop_process(proc)
        self._wm = self._xvfb = None
        if self._log is not None:
            self._log.close()
            self._log = None
        if self._runtime_dir is not None:
            shutil.rmtree(self._runtime_dir, ignore_errors=True)
            self._runtime_dir = None


def start_tool(argv, package, **popen_args):
    try:
        return subprocess.Popen(argv, **popen_args)
    except FileNotFoundError:
        raise DriverError("%s is missing: install the Debian package %s" % (argv[0], package)) from None


def stop_process(proc, grace=3.0):
    """Ends proc (and the process group it leads): SIGTERM, then SIGKILL after grace seconds."""
    if proc is None or proc.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, sig)
        try:
            proc.wait(wait)
            return
        except subprocess.TimeoutExpired:
            continue


class Program:
    """One started executable on an XServer, with stdout and stderr captured to a file."""

    def __init__(self, server, argv, cwd, env_extra=None):
        self.server = server
        self.output = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=server.env(**(env_extra or {})),
                                     stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
                                     start_new_session=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        self.output.close()
        return False

    def running(self):
        return self.proc.poll() is None

    def output_text(self):
        self.output.seek(0)
        return self.output.read().decode("utf-8", "replace")

    def wait(self, timeout):
        """Waits for the process to end; returns its exit code or raises (the process is then killed)."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise DriverError("the program did not exit within %.1f s" % timeout)

    def kill(self):
        stop_process(self.proc, grace=2.0)


class Desktop:
    """One client connection to an XServer: finds windows and sends real input through the XTest extension."""

    def __init__(self, server):
        self.d = xdisplay.Display(server.display_name)
        if not self.d.has_extension("XTEST"):
            raise DriverError("the X server has no XTEST extension")
        self.screen = self.d.screen()
        self.root = self.screen.root
        self._spare_keycodes = None
        self._bound_keysyms = {}  # keysym -> spare keycode bound to it

    def close(self):
        with contextlib.suppress(xerror.XError, OSError):
            self._restore_spare_keycodes()
        self.d.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def atom(self, name):
        return self.d.intern_atom(name)

    # Windows ---------------------------------------------------------------------------------------------------

    def windows(self, parent=None):
        """Every window below parent (default: the root), depth first; windows that vanish meanwhile are skipped."""
        stack = [parent or self.root]
        while stack:
            window = stack.pop()
            try:
                children = window.query_tree().children
            except xerror.XError:
                continue
            for child in children:
                yield child
                stack.append(child)

    def window_title(self, window):
        """The title as a window manager shows it: _NET_WM_NAME (UTF-8), else WM_NAME."""
        try:
            prop = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
            if prop is not None:
                return bytes(prop.value).decode("utf-8", "replace")
            prop = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
        except xerror.XError:
            return None
        if prop is None:
            return None
        value = prop.value
        return value.decode("latin-1") if isinstance(value, bytes) else str(value)

    def window_pid(self, window):
        try:
            prop = window.get_full_property(self.atom("_NET_WM_PID"), Xatom.CARDINAL)
        except xerror.XError:
            return None
        return int(prop.value[0]) if prop is not None and len(prop.value) else None

    def is_viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def find_window(self, title_prefix, program=None, timeout=10.0):
        """Waits for a mapped client window whose title starts with title_prefix (and that program owns)."""
        pid = program.proc.pid if program is not None else None

        def lookup():
            if program is not None and not program.running():
                raise DriverError("the program ended (exit code %s) before showing a window titled %r"
                                  % (program.proc.returncode, title_prefix))
            for window in self.windows():
                title = self.window_title(window)
                if title is None or not title.startswith(title_prefix):
                    continue
                if pid is not None and self.window_pid(window) != pid:
                    continue
                if self.is_viewable(window):
                    return window
            return None
        return wait_until(lookup, timeout, "a window titled %r" % title_prefix, interval=0.1)

    def program_windows(self, program):
        """The program's mapped windows that carry a title (its main window, dialogs, message boxes)."""
        found = []
        for window in self.windows():
            title = self.window_title(window)
            if title is not None and self.window_pid(window) == program.proc.pid and self.is_viewable(window):
                found.append((window, title))
        return found

    def frame(self, window):
        """The outermost window around window (the window manager's frame with the title bar), or window."""
        while True:
            parent = window.query_tree().parent
            if parent is None or parent.id == self.root.id:
                return window
            window = parent

    def geometry(self, window):
        """(x, y, width, height) of window in root coordinates."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return -origin.x, -origin.y, geometry.width, geometry.height

    def net_wm_state(self, window):
        prop = window.get_full_property(self.atom("_NET_WM_STATE"), Xatom.ATOM)
        return {self.d.get_atom_name(a) for a in prop.value} if prop is not None else set()

    def active_window(self):
        prop = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        return prop.value[0] if prop is not None and len(prop.value) else None

    def focused_window(self):
        """The window that holds the X input focus (None for PointerRoot or no focus)."""
        focus = self.d.get_input_focus().focus
        return focus if hasattr(focus, "id") else None

    def wait_focused(self, window, timeout=5.0):
        """Waits until keyboard input goes to window (or a window inside it), so no typed key is lost."""
        def focused():
            focus = self.focused_window()
            if focus is None:
                return False
            return focus.id == window.id or any(w.id == focus.id for w in self.windows(window))
        wait_until(focused, timeout, "the keyboard focus on window 0x%x" % window.id)

    def close_window(self, window):
        """Asks the window to close as a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW."""
        protocols = self.atom("WM_PROTOCOLS")
        delete = self.atom("WM_DELETE_WINDOW")
        prop = window.get_full_property(protocols, Xatom.ATOM)
        if prop is None or delete not in prop.value:
            raise DriverError("the window does not take part in WM_DELETE_WINDOW")
        message = xevent.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.d.flush()

    def activate(self, window):
        """Asks the window manager to raise and focus window (_NET_ACTIVE_WINDOW, source: a pager)."""
        message = xevent.ClientMessage(window=window, client_type=self.atom("_NET_ACTIVE_WINDOW"),
                                       data=(32, [2, X.CurrentTime, 0, 0, 0]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.flush()

    # Pointer ---------------------------------------------------------------------------------------------------

    def move(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=int(x), y=int(y), root=self.root)
        self.d.sync()

    def click(self, x, y, button=1, count=1):
        self.move(x, y)
        for _ in range(count):
            xtest.fake_input(self.d, X.ButtonPress, button)
            xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()
        self._wait_click_delivered()

    def _wait_click_delivered(self, timeout=5.0):
        # A window manager that focuses on click holds each click in a synchronous grab until it has seen it;
        # keys typed meanwhile would reach the program before the click. The grab ends when the click goes on.
        def pointer_free():
            status = self.root.grab_pointer(False, 0, X.GrabModeAsync, X.GrabModeAsync, X.NONE, X.NONE,
                                            X.CurrentTime)
            if status != X.GrabSuccess:
                return False
            self.d.ungrab_pointer(X.CurrentTime)
            self.d.sync()
            return True
        wait_until(pointer_free, timeout, "the window manager to pass the click on", interval=0.01)

    def double_click(self, x, y):
        self.click(x, y, count=2)

    # Keyboard --------------------------------------------------------------------------------------------------

    _NAMED_KEYS = {
        "ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L",
        "enter": "Return", "return": "Return", "esc": "Escape", "escape": "Escape", "tab": "Tab",
        "backspace": "BackSpace", "delete": "Delete", "del": "Delete", "space": "space", "home": "Home",
        "end": "End", "up": "Up", "down": "Down", "left": "Left", "right": "Right", "pageup": "Prior",
        "pagedown": "Next",
    }

    def _keysym(self, name):
        if len(name) == 1:
            return char_keysym(name)
        keysym = XK.string_to_keysym(self._NAMED_KEYS.get(name.lower(), name))
        if keysym == X.NoSymbol:
            raise DriverError("unknown key name %r" % name)
        return keysym

    def _keycode_for(self, keysym):
        """(keycode, needs_shift) for keysym, binding it to a spare keycode if the keymap lacks it."""
        for keycode, index in self.d.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return keycode, index == 1
        return self._bind_spare_keycode(keysym), False

    def _bind_spare_keycode(self, keysym):
        # Characters outside the keyboard layout (CJK, for instance) are typed the way xdotool does it: a keycode
        # without symbols gets this keysym. Clients reload their keymap on the MappingNotify, but only when they
        # get round to it: a busy client that reloads after the binding was taken back again would see a key
        # without symbol. So a binding stays until the desktop connection closes (or its keycode is needed for
        # another character after all spare ones are used).
        if keysym in self._bound_keysyms:
            return self._bound_keysyms[keysym]
        if self._spare_keycodes is None:
            first = self.d.display.info.min_keycode
            count = self.d.display.info.max_keycode - first + 1
            mapping = self.d.get_keyboard_mapping(first, count)
            self._spare_keycodes = [first + i for i, syms in enumerate(mapping) if not any(syms)]
            self._next_spare = 0
        if not self._spare_keycodes:
            raise DriverError("no spare keycode to type keysym 0x%x" % keysym)
        keycode = self._spare_keycodes[self._next_spare % len(self._spare_keycodes)]
        self._next_spare += 1
        self._bound_keysyms = {sym: code for sym, code in self._bound_keysyms.items() if code != keycode}
        self._bound_keysyms[keysym] = keycode
        self.d.change_keyboard_mapping(keycode, [(keysym, keysym)])
        self.d.sync()
        time.sleep(0.15)
        return keycode

    def _restore_spare_keycodes(self):
        for keycode in self._bound_keysyms.values():
            self.d.change_keyboard_mapping(keycode, [(X.NoSymbol, X.NoSymbol)])
        self.d.sync()
        self._bound_keysyms = {}

    def key(self, combo, delay=0.02):
        """Presses a key combination such as "ctrl+shift+h", "Return", "alt+F4" or "a", then releases it."""
        names = [part for part in combo.split("+") if part] if combo != "+" else ["+"]
        keycodes = []
        for name in names:
            keycode, shift = self._keycode_for(self._keysym(name))
            if shift and len(names) == 1:
                keycodes.append(self._keycode_for(XK.XK_Shift_L)[0])
            keycodes.append(keycode)
        for keycode in keycodes:
            xtest.fake_input(self.d, X.KeyPress, keycode)
            self.d.sync()
        time.sleep(delay)
        for keycode in reversed(keycodes):
            xtest.fake_input(self.d, X.KeyRelease, keycode)
        self.d.sync()
        time.sleep(delay)

    def type_text(self, text, delay=0.01):
        """Types text into whatever has the keyboard focus, one key press per character."""
        shift_keycode = self._keycode_for(XK.XK_Shift_L)[0]
        for char in text:
            keycode, shift = self._keycode_for(char_keysym(char))
            if shift:
                xtest.fake_input(self.d, X.KeyPress, shift_keycode)
            xtest.fake_input(self.d, X.KeyPress, keycode)
            xtest.fake_input(self.d, X.KeyRelease, keycode)
            if shift:
                xtest.fake_input(self.d, X.KeyRelease, shift_keycode)
            self.d.sync()
            time.sleep(delay)

    # Drag and drop ---------------------------------------------------------------------------------------------

    def drop_files(self, window, x, y, paths, timeout=5.0):
        """Drops paths on window at root position (x, y) as a file manager does, over the XDND protocol.

        Returns True if the target accepted the drop, False if it refused it. The pointer is moved there too, so
        the drop looks exactly like a person's.
        """
        return XdndSource(self, paths).drop(window, int(x), int(y), timeout)

    # Screenshots -----------------------------------------------------------------------------------------------

    def screenshot(self, path, window=None):
        """Writes the screen (or the part that window covers) as a PNG file; returns (width, height)."""
        x, y, width, height = self.geometry(window) if window is not None else (
            0, 0, self.screen.width_in_pixels, self.screen.height_in_pixels)
        x, y = max(x, 0), max(y, 0)
        width = min(width, self.screen.width_in_pixels - x)
        height = min(height, self.screen.height_in_pixels - y)
        rgb = self.grab_rgb(x, y, width, height)
        write_png(path, width, height, rgb)
        return width, height

    def grab_rgb(self, x, y, width, height):
        """The screen's pixels in the rectangle, as packed 8-bit RGB rows."""
        image = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data if isinstance(image.data, bytes) else bytes(image.data)
        if len(data) != width * height * 4 or self.d.display.info.image_byte_order != X.LSBFirst:
            raise DriverError("unexpected screen pixel format (depth %d)" % image.depth)
        rgb = bytearray(width * height * 3)
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return bytes(rgb)


class SessionBus:
    """A private D-Bus session bus (dbus-daemon) for the programs on one XServer, stopped with everything it started
    on every exit.

    The AT-SPI accessibility bus is started on demand by this bus, as on a desktop, and announces itself on the X
    server's root window (AT_SPI_BUS). Qt reads that property when it starts and joins the accessibility bus at
    once; found only through the session bus, it can register before its connection is up and then stays hidden.
    """

    def __init__(self, server, start_timeout=10.0):
        self.server = server
        self.start_timeout = start_timeout
        self.address = None
        self._daemon = None
        self._runtime_dir = None

    def __enter__(self):
        # The accessibility bus puts its socket into the runtime folder (else into the home folder, shared by every
        # run): a private one keeps parallel and successive runs apart.
        self._runtime_dir = tempfile.mkdtemp(prefix="xdriver-bus-")
        env = self.server.env(XDG_RUNTIME_DIR=self._runtime_dir)
        try:
            self._daemon = start_tool(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                      "dbus-daemon", env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            ready, _, _ = select.select([self._daemon.stdout], [], [], self.start_timeout)
            line = self._daemon.stdout.readline().decode().strip() if ready else ""
            if not line:
                raise DriverError("dbus-daemon did not start")
            self.address = line
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def program_env(self):
        """What a Qt program needs to join this bus and show its widgets to AT-SPI."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def stop(self):
        # The bus and the accessibility daemons it activated share one process group.
        stop_process(self._daemon)
        self._daemon = None
        if self._runtime_dir is not None:
            shutil.rmtree(self._runtime_dir, ignore_errors=True)
            self._runtime_dir = None


class Accessibility:
    """The AT-SPI tree of one program's widgets: roles, names (a button's text, a cell's text) and screen extents.

    It only looks. Clicking goes through Desktop.click at the centre that this finds, so the program receives the
    same events as from a mouse. Create it before starting the program, and only once per process: the AT-SPI
    client library stays bound to the first bus it met.
    """

    def __init__(self, bus, desktop):
        # The AT-SPI client library reads the session bus address once, when it is first imported.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        try:
            import pyatspi
            from gi.repository import GLib
        except ImportError:
            raise DriverError("the AT-SPI client is missing: install the Debian package python3-pyatspi") from None
        self.pyatspi = pyatspi
        self.glib = GLib
        self.desktop = pyatspi.Registry.getDesktop(0)
        # A program registers with the accessibility registry once, when it starts; the registry must be up by then,
        # and the bus announced on the screen.
        wait_until(self._registry_answers, bus.start_timeout, "the accessibility registry", interval=0.1)
        announcement = desktop.atom("AT_SPI_BUS")
        wait_until(lambda: desktop.root.get_full_property(announcement, X.AnyPropertyType) is not None,
                   bus.start_timeout, "the accessibility bus address on the root window", interval=0.05)

    def _take_events(self):
        # The list of applications is kept up to date by bus signals, which arrive through GLib's main loop.
        context = self.glib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def _registry_answers(self):
        self.desktop.clearCache()
        try:
            return self.desktop.childCount >= 0
        except Exception:
            return False

    def application(self, program, timeout=10.0):
        """Waits for the program (by process id) to appear on the accessibility bus; returns its application."""
        def lookup():
            self._take_events()
            self.desktop.clearCache()
            for index in range(self.desktop.childCount):
                app = self.desktop.getChildAtIndex(index)
                with contextlib.suppress(Exception):
                    if app is not None and app.get_process_id() == program.proc.pid:
                        return app
            return None
        return wait_until(lookup, timeout, "the program on the accessibility bus", interval=0.1)

    def descendants(self, root):
        stack = [root]
        while stack:
            node = stack.pop()
            node.clearCache()
            yield node
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            stack.extend(child for child in reversed(children) if child is not None)

    def is_showing(self, node):
        return node.getState().contains(self.pyatspi.STATE_SHOWING)

    def gone(self, node):
        """Whether the widget has been closed or destroyed."""
        try:
            node.clearCache()
            return not self.is_showing(node)
        except Exception:
            return True

    def find_all(self, root, role=None, name=None, showing=True):
        """Widgets below root with the role (e.g. "push button", "table", "table cell") and exact name."""
        return [node for node in self.descendants(root)
                if (role is None or node.getRoleName() == role)
                and (name is None or node.name == name)
                and (not showing or self.is_showing(node))]

    def find(self, root, role=None, name=None, showing=True, timeout=5.0):
        """Waits for exactly one matching widget and returns it."""
        def lookup():
            found = self.find_all(root, role, name, showing)
            if len(found) > 1:
                raise DriverError("%d widgets match role %r name %r" % (len(found), role, name))
            return found[0] if found else None
        return wait_until(lookup, timeout, "a %s named %r" % (role or "widget", name), interval=0.1)

    def extents(self, node):
        """(x, y, width, height) of the widget on the screen."""
        box = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def center(self, node):
        x, y, width, height = self.extents(node)
        if width <= 0 or height <= 0:
            raise DriverError("the %s %r is not on the screen" % (node.getRoleName(), node.name))
        return x + width // 2, y + height // 2

    def name(self, node):
        """The widget's current name, read afresh (a button's text changes during a run)."""
        node.clearCache()
        return node.name

    def cell(self, table, row, column):
        """The accessible cell of a table, or None where the table has no such cell."""
        table.clearCache()
        interface = table.queryTable()
        if row >= interface.nRows or column >= interface.nColumns:
            return None
        return interface.getAccessibleAt(row, column)

    def table_size(self, table):
        table.clearCache()
        interface = table.queryTable()
        return interface.nRows, interface.nColumns


def char_keysym(char):
    if char == "\n":
        return XK.XK_Return
    if char == "\t":
        return XK.XK_Tab
    code = ord(char)
    if 0x20 <= code <= 0x7E or 0xA0 <= code <= 0xFF:
        return code
    return 0x01000000 | code


def write_png(path, width, height, rgb):
    """Writes packed 8-bit RGB rows as a PNG file (no filtering, zlib-compressed)."""
    stride = width * 3
    raw = b"".join(b"\x00" + rgb[row * stride:(row + 1) * stride] for row in range(height))

    def chunk(kind, payload):
        body = kind + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def read_png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise DriverError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


class XdndSource:
    """The dragging side of XDND (version 5) for a list of files, offered as text/uri-list."""

    VERSION = 5

    def __init__(self, desktop, paths):
        self.desk = desktop
        self.d = desktop.d
        self.uri_list = "".join(
            "file://" + urllib.parse.quote(os.path.abspath(p)) + "\r\n" for p in paths).encode("utf-8")
        self.atoms = {name: self.d.intern_atom(name) for name in (
            "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished", "XdndLeave",
            "XdndSelection", "XdndActionCopy", "XdndTypeList", "text/uri-list", "TARGETS")}
        self.window = self.desk.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent, X.InputOnly,
                                                   X.CopyFromParent, event_mask=X.PropertyChangeMask)
        self.accepted = None
        self.finished = False

    def drop(self, window, x, y, timeout):
        try:
            return self._drop(self._aware_window(window), x, y, timeout)
        finally:
            self.window.destroy()
            self.d.sync()

    def _aware_window(self, window):
        # A window manager's frame is not the drop target: the client window below it says XdndAware.
        for candidate in [window] + list(self.desk.windows(window)):
            if candidate.get_full_property(self.atoms["XdndAware"], Xatom.ATOM) is not None:
                return candidate
        raise DriverError("no window there accepts drops (XdndAware)")

    def _server_time(self):
        # Selection ownership needs a real timestamp, which only an event carries.
        self.window.change_property(self.atoms["XdndTypeList"], Xatom.ATOM, 32, [self.atoms["text/uri-list"]])
        self.d.flush()
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            ev = self._next_event(deadline)
            if ev is not None and ev.type == X.PropertyNotify and ev.window.id == self.window.id:
                return ev.time
        raise DriverError("no timestamp from the X server")

    def _send(self, target, name, values):
        data = [self.window.id] + values + [0] * (4 - len(values))
        target.send_event(xevent.ClientMessage(window=target, client_type=self.atoms[name], data=(32, data)),
                          event_mask=X.NoEventMask)
        self.d.flush()

    def _drop(self, target, x, y, timeout):
        stamp = self._server_time()
        self.window.set_selection_owner(self.atoms["XdndSelection"], stamp)
        self.desk.move(x, y)
        self._send(target, "XdndEnter", [self.VERSION << 24, self.atoms["text/uri-list"], 0, 0])
        self._send(target, "XdndPosition", [0, (x << 16) | y, stamp, self.atoms["XdndActionCopy"]])
        self._pump(lambda: self.accepted is not None, timeout, "the drop target's XdndStatus")
        if not self.accepted:
            self._send(target, "XdndLeave", [0])
            return False
        self._send(target, "XdndDrop", [0, stamp])
        self._pump(lambda: self.finished, timeout, "the drop target's XdndFinished")
        return True

    def _next_event(self, deadline):
        while not self.d.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.d.fileno()], [], [], min(left, 0.1))
        return self.d.next_event()

    def _pump(self, done, timeout, what):
        deadline = time.monotonic() + timeout
        while not done():
            ev = self._next_event(deadline)
            if ev is None:
                raise DriverError("timed out after %.1f s waiting for %s" % (timeout, what))
            self._handle(ev)

    def _handle(self, ev):
        if ev.type == X.ClientMessage and ev.client_type == self.atoms["XdndStatus"]:
            self.accepted = bool(ev.data[1][1] & 1)
        elif ev.type == X.ClientMessage and ev.client_type == self.atoms["XdndFinished"]:
            self.finished = True
        elif ev.type == X.SelectionRequest:
            self._answer(ev)

    def _answer(self, request):
        prop = request.property or request.target
        if request.target == self.atoms["text/uri-list"]:
            request.requestor.change_property(prop, request.target, 8, self.uri_list)
        elif request.target == self.atoms["TARGETS"]:
            request.requestor.change_property(prop, Xatom.ATOM, 32,
                                              [self.atoms["TARGETS"], self.atoms["text/uri-list"]])
        else:
            prop = X.NONE
        reply = xevent.SelectionNotify(time=request.time, requestor=request.requestor,
                                       selection=request.selection, target=request.target, property=prop)
        request.requestor.send_event(reply, event_mask=X.NoEventMask)
        self.d.flush()


def self_check():
    """Checks the driver against the X server itself: a window of our own gets typed text, clicks and a picture."""
    with XServer(640, 480) as server, Desktop(server) as desk, Desktop(server) as client:
        window = client.root.create_window(100, 80, 200, 100, 0, X.CopyFromParent, X.InputOutput,
                                           X.CopyFromParent, background_pixel=0xFF0000,
                                           event_mask=X.KeyPressMask | X.ButtonPressMask | X.ExposureMask)
        window.set_wm_name("xdriver self-check")
        window.map()
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        client.d.sync()
        found = desk.find_window("xdriver self-check", timeout=5)
        assert desk.geometry(found) == (100, 80, 200, 100), desk.geometry(found)

        desk.type_text("aZ 9\u00e9\u6587")
        desk.key("ctrl+shift+h")
        desk.click(150, 120)
        modifiers = {XK.XK_Shift_L, XK.XK_Control_L}
        typed, clicks = [], []

        def collect():
            while client.d.pending_events():
                ev = client.d.next_event()
                if ev.type == X.KeyPress:
                    keysym = client.d.keycode_to_keysym(ev.detail, 1 if ev.state & X.ShiftMask else 0)
                    if keysym not in modifiers:
                        typed.append((ev.detail, keysym, ev.state & (X.ShiftMask | X.ControlMask)))
                elif ev.type == X.ButtonPress:
                    clicks.append((ev.detail, ev.event_x, ev.event_y))
            return clicks

        wait_until(collect, 5, "the click to arrive")
        assert [t[1:] for t in typed[:4]] == [(ord("a"), 0), (ord("Z"), X.ShiftMask), (ord(" "), 0),
                                              (ord("9"), 0)], typed
        # Characters outside the layout went through spare keycodes bound to them.
        assert len(typed) == 7 and all(t[0] in desk._spare_keycodes for t in typed[4:6]), typed
        assert typed[6][1:] == (ord("H"), X.ShiftMask | X.ControlMask), typed[6]
        assert clicks == [(1, 50, 40)], clicks

        with tempfile.TemporaryDirectory() as tmp:
            shot = os.path.join(tmp, "shot.png")
            assert desk.screenshot(shot, found) == (200, 100)
            assert read_png_size(shot) == (200, 100)
            assert desk.grab_rgb(150, 120, 1, 1) == b"\xff\x00\x00", desk.grab_rgb(150, 120, 1, 1)
    print("xdriver self-check passed")


if __name__ == "__main__":
    exit_cleanly_on_termination()
    if not xvfb_available():
        print("SKIP: Xvfb is not installed")
        sys.exit(77)
    try:
        self_check()
    except (DriverError, AssertionError) as failure:
        print("FAIL: xdriver self-check: %r" % (failure,))
        sys.exit(1)
