"""The program behind gtk3_windows.py and gtk4_windows.py: a GtkApplication with two windows, each with a
text entry that has the focus in its window, for the tests of the focused application and field.

    gtkN_windows.py [--app-id ID] [--title1 TITLE] [--title2 TITLE]

The application owns its id as a name on the session bus. A test sends commands on standard input, one
a line, each answered with one line on standard output:

    present N        presents window N (1 or 2) -> "ok"
    text N           the text of window N's entry, percent-encoded UTF-8 -> "Hello%20w%C3%B6rld"
    title N TEXT     renames window N to TEXT (the rest of the line) -> "ok"
    quit             -> "ok", then the program ends

A command it cannot carry out is answered "error " and why. At start it prints "pid PID", then "ready"
once both windows are shown and the second, shown last, is active (after 30 s it says on standard error
that it is not, and prints "ready" all the same). The end of standard input ends the program, so a test
that dies leaves none behind.
"""

import argparse
import os
import sys
import urllib.parse

try:
    import gi
except ImportError:
    # Another python3 came first on PATH; python3-gi is installed for Debian's.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

READY_TIMEOUT_S = 30


def answer(line):
    print(line, flush=True)


class Windows:
    """The two windows, on GTK 3 or GTK 4 (whose containers and showing differ)."""

    def __init__(self, Gtk, application, titles):
        self.gtk4 = Gtk.get_major_version() == 4
        self.application = application
        self.windows = []
        self.entries = []
        for title in titles:
            window = Gtk.ApplicationWindow(application=application, title=title)
            window.set_default_size(480, 160)
            entry = Gtk.Entry()
            if self.gtk4:
                window.set_child(entry)
                window.set_focus(entry)
            else:
                window.add(entry)
                entry.grab_focus()
            self.windows.append(window)
            self.entries.append(entry)

    def show(self, index):
        window = self.windows[index]
        window.present() if self.gtk4 else window.show_all()

    def present(self, index):
        self.windows[index].present()

    def text(self, index):
        return self.entries[index].get_text()

    def set_title(self, index, title):
        self.windows[index].set_title(title)

    def is_active(self, index):
        return self.windows[index].is_active()

    def quit(self):
        self.application.quit()


class Driver:
    """Reads commands from standard input on the GLib main loop and carries them out on the windows."""

    def __init__(self, GLib, Gio, windows):
        self.GLib = GLib
        self.windows = windows
        self.stdin = Gio.DataInputStream.new(Gio.UnixInputStream.new(sys.stdin.fileno(), False))

    def start(self):
        """Shows the windows, each once the one before is active, prints "ready" once the second is
        active, then reads commands."""
        # One after the other: GTK 4 asks the compositor to activate a window it presents, and on GNOME
        # that request for the first window can land after the second window has been mapped.
        deadline = self.GLib.get_monotonic_time() + READY_TIMEOUT_S * 1000000
        shown = [0]
        self.windows.show(0)

        def check():
            index = shown[0]
            active = self.windows.is_active(index)
            if not active and self.GLib.get_monotonic_time() < deadline:
                return True
            if index == 0:
                shown[0] = 1
                self.windows.show(1)
                return True
            if not active:
                print("windows: window 2 is not active", file=sys.stderr, flush=True)
            answer("ready")
            self.read_next()
            return False

        self.GLib.timeout_add(20, check)

    def read_next(self):
        self.stdin.read_line_async(self.GLib.PRIORITY_DEFAULT, None, self.on_line)

    def on_line(self, stream, result):
        line, _ = stream.read_line_finish_utf8(result)
        if line is None:
            self.windows.quit()
        elif self.run(line.rstrip("\r")):
            self.read_next()

    def run(self, line):
        """Carries out one command; False once the program is to end."""
        words = line.split(" ", 2)
        command = words[0]
        if command == "quit":
            answer("ok")
            self.windows.quit()
            return False
        try:
            index = int(words[1]) - 1 if len(words) > 1 else -1
        except ValueError:
            index = -1
        if command not in ("present", "text", "title"):
            answer(f"error unknown command {command!r}")
        elif index not in (0, 1):
            answer(f"error {command} needs a window number, 1 or 2")
        elif command == "present":
            self.windows.present(index)
            answer("ok")
        elif command == "text":
            answer(urllib.parse.quote(self.windows.text(index), safe=""))
        else:
            self.windows.set_title(index, words[2] if len(words) > 2 else "")
            answer("ok")
        return True


def main(gtk_version):
    """Runs the program on GTK `gtk_version` ("3.0" or "4.0"); returns its exit status."""
    toolkit = f"GTK {gtk_version[0]}"
    parser = argparse.ArgumentParser(description=f"Two {toolkit} windows with a text entry each, driven "
                                     "on standard input.")
    parser.add_argument("--app-id", default=f"org.quorvel.test.Gtk{gtk_version[0]}Windows",
                        help="the application id, owned as a name on the session bus")
    parser.add_argument("--title1", default=f"{toolkit} window 1")
    parser.add_argument("--title2", default=f"{toolkit} window 2")
    arguments = parser.parse_args()

    gi.require_version("Gtk", gtk_version)
    from gi.repository import Gio, GLib, Gtk

    answer(f"pid {os.getpid()}")
    application = Gtk.Application(application_id=arguments.app_id, flags=Gio.ApplicationFlags.FLAGS_NONE)

    def activate(_application):
        windows = Windows(Gtk, application, (arguments.title1, arguments.title2))
        Driver(GLib, Gio, windows).start()

    application.connect("activate", activate)
    return application.run([sys.argv[0]])
