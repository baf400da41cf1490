#!/usr/bin/env python3
"""Reads a running scrivlet over AT-SPI, the way a screen reader does.

  atspi_reader.py PID QUERY...    prints one JSON value a line for each query:
      text, count, caret          the focused page text's whole text, length, caret
      char:N, word:N, line:N      [start, end, text] of the character / word / line at offset N
      tabs                        the names of the page tabs, in order
      labels                      the texts of the showing labels (a message box's text)
      pages                       the texts of every page text object in the tree
      closebuttons                how many page close buttons the tree holds
      press-close                 screen point [x, y] of the showing close button
      message                     the texts of the message box on show (waits up to 20 s)
      title                       the name of the application's first frame (the window title)
      shown                       the whole text of the page text on show (the current page;
                                  needs no keyboard focus, as on a compositor with no seat)
  atspi_reader.py PID menu NAME
      runs the menu item NAME through its accessible action; ends when the command has
  atspi_reader.py PID saveas PATH
      chooses File > Save as through its accessible action, writes PATH into the file
      dialog's name box and presses its Save button, all through AT-SPI; waits until the
      dialog has gone
  atspi_reader.py PID type TEXT
      types TEXT into the focused page one key at a time (xdotool; a newline is Return),
      each key sent again only when it never reached the program (lib.sh's key watcher)
  atspi_reader.py PID press KEY TEXT
      presses KEY (an xdotool key name), which must make the focused page's text TEXT
  atspi_reader.py listen PID FILE
      writes the page text's insert, delete, caret and selection events to FILE as JSON lines
      (after a first line "ready") until it is ended
  atspi_reader.py summary FILE
      joins keystroke-sized events that follow one another and prints them, one a line;
      a caret event that is not the place right after an edit, a missing one, and any
      selection event are printed as fault lines (the script only types).

Offsets are counted from 0 as Qt's AT-SPI bridge gives them: in UTF-16 units, so a
character beyond 16 bits counts two. A missing application or page text ends the program
with a FAIL line and status 1; a key that never reached the program, sent three times,
with status 75.
"""
import json
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PAGE_NAME = "Page text"
CLOSE_NAME = "Close current page"


def units(text):
    """The length of text in UTF-16 units, as the bridge counts offsets."""
    return len(text.encode("utf-16-le")) // 2


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def application(pid):
    # The bridge registers a moment after the window shows.
    for _ in range(100):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    fail("no accessible application with process id %d" % pid)


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def named(app, name, role=None):
    return [n for n in walk(app) if n.get_name() == name and (role is None or n.get_role() == role)]


def focused_page(app):
    for node in named(app, PAGE_NAME):
        if node.get_state_set().contains(Atspi.StateType.FOCUSED):
            return node
    fail("no focused page text")


def shown_page(app):
    shown = [n for n in named(app, PAGE_NAME) if n.get_state_set().contains(Atspi.StateType.SHOWING)]
    if len(shown) != 1:
        fail("want one page text on show, found %d" % len(shown))
    return shown[0]


def whole_text(node):
    return Atspi.Text.get_text(node, 0, -1)


def at_offset(node, offset, boundary):
    # The boundary form: the granularity call is not answered by every Qt bridge.
    warnings.simplefilter("ignore", DeprecationWarning)
    r = Atspi.Text.get_text_at_offset(node, offset, boundary)
    return [r.start_offset, r.end_offset, r.content]


def query(app, q):
    if q == "text":
        return whole_text(focused_page(app))
    if q == "count":
        return Atspi.Text.get_character_count(focused_page(app))
    if q == "caret":
        return Atspi.Text.get_caret_offset(focused_page(app))
    if q.startswith("char:"):
        return at_offset(focused_page(app), int(q[5:]), Atspi.TextBoundaryType.CHAR)
    if q.startswith("word:"):
        return at_offset(focused_page(app), int(q[5:]), Atspi.TextBoundaryType.WORD_START)
    if q.startswith("line:"):
        return at_offset(focused_page(app), int(q[5:]), Atspi.TextBoundaryType.LINE_START)
    if q == "tabs":
        return [n.get_name() for n in walk(app) if n.get_role() == Atspi.Role.PAGE_TAB]
    if q == "labels":
        return [n.get_name() for n in walk(app) if n.get_role() == Atspi.Role.LABEL and
                n.get_state_set().contains(Atspi.StateType.SHOWING) and n.get_name()]
    if q == "pages":
        return [whole_text(n) for n in named(app, PAGE_NAME)]
    if q == "closebuttons":
        return len(named(app, CLOSE_NAME, Atspi.Role.PUSH_BUTTON))
    if q == "press-close":
        for b in named(app, CLOSE_NAME, Atspi.Role.PUSH_BUTTON):
            if b.get_state_set().contains(Atspi.StateType.SHOWING):
                e = Atspi.Component.get_extents(b, Atspi.CoordType.SCREEN)
                return [e.x + e.width // 2, e.y + e.height // 2]
        fail("no showing close button")
    if q == "message":
        # A box of the program's: an alert (or dialog) window holding labels.
        for _ in range(100):
            for n in walk(app):
                if n.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG) and n.get_state_set().contains(
                    Atspi.StateType.SHOWING
                ):
                    texts = [c.get_name() for c in walk(n) if c.get_role() == Atspi.Role.LABEL and c.get_name()]
                    if texts:
                        return texts
            time.sleep(0.2)
        fail("no message box on show")
    if q == "title":
        for n in walk(app):
            if n.get_role() == Atspi.Role.FRAME:
                return n.get_name()
        fail("no frame")
    if q == "shown":
        return whole_text(shown_page(app))
    fail("unknown query " + q)


# The synthetic keyboard has been seen to lose a key on a loaded machine. The key watcher
# of lib.sh (keywatch.py; its control FIFO in SCRIVLET_KEYS_CTL) says whether the program
# was given a key: only a key it never was is sent again. Screen reader calls and keys
# reach the program by different ways, so a key it was given may show in the page late:
# only after this long is the page taken to lack it, and that fails.
KEY_SECONDS = 10.0
# The status with which a key that never reached the program ends the run (lib.sh: lost).
LOST = 75


def watcher(command, *args):
    control = os.environ.get("SCRIVLET_KEYS_CTL")
    if not control:
        fail("no key watcher (SCRIVLET_KEYS_CTL is set by lib.sh)")
    reply = os.path.join(os.path.dirname(control), "reader.%d.%d" % (os.getpid(), time.monotonic_ns()))
    os.mkfifo(reply)
    try:
        with open(control, "w") as out:
            out.write(" ".join((command, reply) + args) + "\n")
        with open(reply) as answer:
            return answer.read().splitlines()
    finally:
        os.unlink(reply)


def do_action(node, name):
    warnings.simplefilter("ignore", DeprecationWarning)
    for i in range(Atspi.Action.get_n_actions(node)):
        if Atspi.Action.get_action_name(node, i) == name:
            return Atspi.Action.do_action(node, i)
    fail("%s %r has no action %s" % (node.get_role_name(), node.get_name(), name))


def wait_for(find, what, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            got = find()
        except GLib.Error:
            # An object went away while the tree was read (a dialog closing): read again.
            got = None
        if got:
            return got
        time.sleep(0.1)
    fail("no " + what)


def dialogs(app):
    return [n for n in walk(app) if n.get_role() in (Atspi.Role.DIALOG, Atspi.Role.FILE_CHOOSER)]


def save_as(app, path):
    # Qt's bridge answers an action once it has run, and this one runs the dialog: it is
    # pressed from a process of its own, which ends when the dialog has.
    presser = subprocess.Popen([sys.executable, __file__, str(app.get_process_id()), "menu", "Save as"])
    dialog = wait_for(lambda: dialogs(app), "Save as dialog")[0]
    boxes = [n for n in walk(dialog) if n.get_role() == Atspi.Role.TEXT and n.get_name().startswith("File name")]
    if not boxes:
        fail("the Save as dialog has no file name box")
    # Qt's file dialog lets go of the file it preselected (the page's own) only while its
    # name box has the keyboard focus, which nothing has on a compositor with no seat; a
    # name beginning "//" makes it let go in any case.
    Atspi.EditableText.set_text_contents(boxes[0], "//")
    Atspi.EditableText.set_text_contents(boxes[0], path)
    wait_for(lambda: whole_text(boxes[0]) == path, "file name in the box")
    buttons = [n for n in walk(dialog) if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == "Save"]
    if not buttons:
        fail("the Save as dialog has no Save button")
    do_action(buttons[0], "Press")
    wait_for(lambda: not dialogs(app), "end of the Save as dialog")
    try:
        presser.wait(timeout=20)
    except subprocess.TimeoutExpired:
        presser.kill()
        fail("the Save as command did not end")


def press_menu_item(app, name):
    items = named(app, name, Atspi.Role.MENU_ITEM)
    if not items:
        fail("no menu item " + name)
    # The command's own dialog may outlast the bridge's patience for an answer.
    Atspi.set_timeout(600000, 600000)
    do_action(items[0], "Press")


def send_until(app, send, want):
    for _ in range(3):
        mark = watcher("mark")[0]
        send()
        given = watcher("since", mark)
        if not given:
            time.sleep(0.3)
            given = watcher("since", mark)
        if not given:
            print("atspi_reader: the key never reached the program; sent again", file=sys.stderr)
            continue
        end = time.monotonic() + KEY_SECONDS
        while True:
            got = whole_text(focused_page(app))
            if got == want:
                return
            if time.monotonic() > end:
                fail("the program was given %s, and the page holds %r, want %r" % (given, got, want))
            time.sleep(0.05)
    print("LOST KEY: sent three times, never given to the program (the page wants %r)" % want, file=sys.stderr)
    sys.exit(LOST)


def type_keys(app, text):
    have = whole_text(focused_page(app))
    for ch in text:
        if ch == "\n":
            have += "\r\n"
            send_until(app, lambda: subprocess.run(["xdotool", "key", "Return"], check=True), have)
        else:
            have += ch
            # A letter the keymap lacks xdotool puts on a spare key for the moment it types
            # it, and takes back as it ends: the delay leaves the program time to read the
            # mapping before it goes (without it, a letter typed alone was lost every time).
            delay = "200" if ord(ch) > 127 else "12"
            send_until(app, lambda: subprocess.run(["xdotool", "type", "--delay", delay, "--", ch], check=True), have)


def listen(pid, path):
    out = open(path, "w", encoding="utf-8")

    def record(event):
        src = event.source
        try:
            if src.get_process_id() != pid or src.get_name() != PAGE_NAME:
                return
        except Exception:  # the object went away before we could ask
            return
        kind = event.type.split(":")[-1] if "text-changed" in event.type else event.type.split("-")[-2]
        row = {"kind": kind, "offset": event.detail1}
        if kind in ("insert", "delete"):
            row["length"] = event.detail2
            row["text"] = event.any_data if isinstance(event.any_data, str) else None
        out.write(json.dumps(row, ensure_ascii=False) + "\n")
        out.flush()

    listener = Atspi.EventListener.new(record)
    for t in (
        "object:text-changed:insert",
        "object:text-changed:delete",
        "object:text-caret-moved",
        "object:text-selection-changed",
    ):
        listener.register(t)
    out.write("ready\n")
    out.flush()
    Atspi.event_main()


def summary(path):
    rows = [json.loads(line) for line in open(path, encoding="utf-8") if line.strip() != "ready"]
    runs = []  # [kind, offset, text]
    expected_caret = None
    for r in rows:
        # Typing moves the caret only by its edits and selects nothing.
        if r["kind"] == "selection":
            runs.append(["fault", r["offset"], "the selection changed"])
            continue
        if r["kind"] == "caret":
            if expected_caret is None:
                runs.append(["fault", r["offset"], "caret event without an edit"])
            elif r["offset"] != expected_caret:
                runs.append(["fault", r["offset"], "caret instead of %d" % expected_caret])
            expected_caret = None
            continue
        if expected_caret is not None:
            runs.append(["fault", r["offset"], "no caret event before this edit"])
        text = r["text"] or ""
        if units(text) != r["length"]:
            runs.append(["fault", r["offset"], "length %d for text %r" % (r["length"], text)])
        last = runs[-1] if runs else None
        small = units(text) <= 2
        if small and last and last[0] == "insert" == r["kind"] and last[1] + units(last[2]) == r["offset"]:
            last[2] += text
        elif small and last and last[0] == "delete" == r["kind"] and r["offset"] + units(text) == last[1]:
            last[1], last[2] = r["offset"], text + last[2]  # Backspace goes leftwards
        else:
            runs.append([r["kind"], r["offset"], text])
        expected_caret = r["offset"] + (units(text) if r["kind"] == "insert" else 0)
    if expected_caret is not None:
        runs.append(["fault", expected_caret, "no caret event after the last edit"])
    for kind, offset, text in runs:
        print("%s %d %s" % (kind, offset, json.dumps(text, ensure_ascii=False)))


def main(argv):
    if len(argv) >= 3 and argv[1] == "summary":
        return summary(argv[2])
    if len(argv) == 4 and argv[1] == "listen":
        return listen(int(argv[2]), argv[3])
    if len(argv) < 3:
        fail("usage: atspi_reader.py PID QUERY... | listen PID FILE | summary FILE")
    app = application(int(argv[1]))
    if len(argv) == 4 and argv[2] == "type":
        return type_keys(app, argv[3])
    if len(argv) == 4 and argv[2] == "menu":
        return press_menu_item(app, argv[3])
    if len(argv) == 4 and argv[2] == "saveas":
        return save_as(app, argv[3])
    if len(argv) == 5 and argv[2] == "press":
        return send_until(app, lambda: subprocess.run(["xdotool", "key", argv[3]], check=True), argv[4])
    for q in argv[2:]:
        print(json.dumps(query(app, q), ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv)
