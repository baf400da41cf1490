#!/usr/bin/env python3
"""Watches which keys the X server hands to the programs on the display.

  keywatch.py CONTROL LOG

Records, with the X RECORD extension, every KeyPress event the server delivers to any
client (the programs under test: nothing else on a test display selects key events), so
that a script can tell a key the synthetic keyboard lost (never delivered) from a key the
program was given (delivered: then what it did with it is the program's doing).

Commands, one a line, come through the FIFO CONTROL; each names a FIFO to answer through:
  mark REPLY        answers the number of keys delivered so far
  since REPLY N     answers the keys delivered after the first N, one a line
  names REPLY KEY...  answers each xdotool key name as a delivery of it is written
Before answering mark and since, it waits until the recording holds everything the server
did before the command came (a request of its own, recorded, marks the place). Every
delivery is also appended to LOG as "client window keycode state key". It ends when the
process that started it ends.

A key is written as xdotool names it: a character typed without Ctrl or Alt is the
character itself (Shift included: "A", "!", " "); any other key is its unshifted name
after its modifiers in the order ctrl, alt, shift ("ctrl+c", "ctrl+shift+End", "Return").
Presses of the modifier keys themselves are left out.
"""
import os
import select
import sys
import threading

from Xlib import X, XK, display
from Xlib.ext import record
from Xlib.protocol import rq

SHIFT, CONTROL, MOD1 = X.ShiftMask, X.ControlMask, X.Mod1Mask
NO_OPERATION = 127
XK.load_keysym_group("xkb")
# Keysym values to their names; where a value has several names the first in
# alphabetical order is taken.
KEYSYM_NAMES = {}
for _name in sorted(dir(XK)):
    if _name.startswith("XK_"):
        KEYSYM_NAMES.setdefault(getattr(XK, _name), _name[3:])
ALIASES = {"control": "ctrl", "meta": "alt"}
MODIFIER_NAMES = {
    "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "Meta_L", "Meta_R",
    "Super_L", "Super_R", "Caps_Lock", "ISO_Level3_Shift", "Num_Lock", "Mode_switch",
}


class Marker(rq.Request):
    """A NoOperation request carrying a number: the server ignores what follows its header,
    the recording keeps it."""
    _request = rq.Struct(rq.Opcode(NO_OPERATION), rq.Pad(1), rq.RequestLength(), rq.Card32("tag"))


class Watch:
    def __init__(self, log_path):
        self.control = display.Display()
        self.data = display.Display()
        self.log = open(log_path, "a", buffering=1)
        self.keys = []
        self.markers = 0  # the tag of the last marker recorded
        self.tags = 0  # the tag of the last marker sent
        self.cond = threading.Condition()
        self.own_base = self.control.display.info.resource_id_base

    def token(self, keycode, state):
        level0 = self.control.keycode_to_keysym(keycode, 0)
        sym = self.control.keycode_to_keysym(keycode, 1) if state & SHIFT else level0
        if not sym:
            sym = level0
        name = KEYSYM_NAMES.get(level0, "0x%x" % level0)
        if name in MODIFIER_NAMES:
            return None
        if not state & (CONTROL | MOD1) and 0x20 <= sym <= 0x7E:
            return chr(sym)
        mods = [m for m, bit in (("ctrl", CONTROL), ("alt", MOD1), ("shift", SHIFT)) if state & bit]
        return "+".join(mods + [name])

    def named(self, keyname):
        """An xdotool key name ("shift+ctrl+End", "space") written as a delivery is."""
        keys = keyname.split("+")
        mods = {ALIASES.get(m.lower(), m.lower()) for m in keys[:-1]}
        unknown = mods - {"ctrl", "alt", "shift"}
        sym = XK.string_to_keysym(keys[-1])
        if unknown or not sym:
            raise SystemExit("keywatch: cannot name the key %r" % keyname)
        if not mods & {"ctrl", "alt"} and 0x20 <= sym <= 0x7E:
            if "shift" in mods:
                sym = self.control.keycode_to_keysym(self.control.keysym_to_keycode(sym), 1)
            return chr(sym)
        return "+".join([m for m in ("ctrl", "alt", "shift") if m in mods] + [KEYSYM_NAMES.get(sym, keys[-1])])

    def recorded(self, reply):
        if reply.category == record.FromClient:
            data = reply.data
            if reply.id_base == self.own_base and len(data) >= 8 and data[0] == NO_OPERATION:
                tag = int.from_bytes(data[4:8], sys.byteorder)  # our own request, our own order
                with self.cond:
                    self.markers = max(self.markers, tag)
                    self.cond.notify_all()
            return
        if reply.category != record.FromServer:
            return
        data = reply.data
        while len(data) >= 32:
            event, data = rq.EventField(None).parse_binary_value(data, self.data.display, None, None)
            if event.type != X.KeyPress:
                continue
            key = self.token(event.detail, event.state)
            self.log.write("%#x %#x %d %#x %s\n" % (reply.id_base, event.window.id, event.detail,
                                                    event.state, key if key is not None else "-"))
            if key is not None:
                with self.cond:
                    self.keys.append(key)

    def start(self):
        ctx = self.data.record_create_context(0, [record.AllClients], [{
            "core_requests": (NO_OPERATION, NO_OPERATION), "core_replies": (0, 0),
            "ext_requests": (0, 0, 0, 0), "ext_replies": (0, 0, 0, 0),
            "delivered_events": (X.KeyPress, X.KeyPress), "device_events": (0, 0),
            "errors": (0, 0), "client_started": False, "client_died": False}])
        threading.Thread(target=self.data.record_enable_context, args=(ctx, self.recorded),
                         daemon=True).start()
        # Recording has begun once a marker comes back; one sent before the context was
        # enabled is never seen.
        for _ in range(100):
            if self.settle(timeout=0.1, required=False):
                return
        raise SystemExit("keywatch: the recording did not begin")

    def settle(self, timeout=20, required=True):
        """Returns once the recording holds everything the server did before now."""
        self.tags += 1
        want = self.tags
        Marker(display=self.control.display, onerror=None, tag=want)
        self.control.sync()
        with self.cond:
            if self.cond.wait_for(lambda: self.markers >= want, timeout):
                return True
        if required:
            raise SystemExit("keywatch: the recording did not catch up")
        return False

    def answer(self, reply_path, lines):
        with open(reply_path, "w") as out:
            out.write("".join(line + "\n" for line in lines))

    def serve(self, control_path):
        fd = os.open(control_path, os.O_RDWR)
        pending = b""
        parent = os.getppid()
        print("ready", flush=True)
        # Ends with the script that started it, however that ends.
        while os.getppid() == parent:
            while self.control.pending_events():
                event = self.control.next_event()
                if event.type == X.MappingNotify:
                    self.control.refresh_keyboard_mapping(event)
            readable, _, _ = select.select([fd, self.control.fileno()], [], [], 1.0)
            if fd not in readable:
                continue
            pending += os.read(fd, 4096)
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                words = line.decode().split(" ")
                command, reply, args = words[0], words[1], words[2:]
                if command == "names":
                    self.answer(reply, [self.named(keyname) for keyname in args])
                    continue
                self.settle()
                with self.cond:
                    keys = list(self.keys)
                if command == "mark":
                    self.answer(reply, [str(len(keys))])
                elif command == "since":
                    self.answer(reply, keys[int(args[0]):])

def main():
    watch = Watch(sys.argv[2])
    watch.start()
    watch.serve(sys.argv[1])


if __name__ == "__main__":
    main()
