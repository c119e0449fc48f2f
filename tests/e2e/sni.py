#!/usr/bin/env python3
"""The desktop's side of a StatusNotifierItem tray, for tray_sni_e2e.sh, on the session bus.

    sni.py watcher FILE       a StatusNotifierWatcher with a host registered, as a desktop's
                              panel runs it; each item that registers is written to FILE as
                              "SERVICE PATH" (one line each)
    sni.py get ITEM PROP      prints a property of the item (ITEM as "SERVICE PATH")
    sni.py tooltip ITEM       prints the tool tip's title and text, one line each
    sni.py call ITEM METHOD [TIMES]
                              Activate, SecondaryActivate or ContextMenu at (10, 10), TIMES
                              times 80 ms apart (a double click: 2)
    sni.py menu ITEM          the menu as the host shows it: "ID<TAB>LABEL<TAB>ENABLED<TAB>
                              VISIBLE<TAB>TOGGLE-STATE", nested labels indented by two spaces
    sni.py click ITEM LABEL   the host's "clicked" event on the entry with that label (found
                              at any depth; "Track/Next" names a nested one)
"""
import sys
import time

import dbus
import dbus.service

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


class Watcher(dbus.service.Object):
    def __init__(self, bus, out):
        self.items = []
        self.out = out
        self.bus = bus
        super().__init__(bus, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its bus name or its object path; the other part is the default.
        path = "/StatusNotifierItem"
        if service.startswith("/"):
            path, service = service, sender
        entry = f"{service} {path}"
        if entry not in self.items:
            self.items.append(entry)
            with open(self.out, "a") as f:
                f.write(entry + "\n")
        self.StatusNotifierItemRegistered(entry)

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, entry):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def props(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    # The toolkit reads the properties through an interface that learns of them from here.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = super().Introspect(object_path, connection)
        properties = """
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>"""
        head, sep, tail = xml.partition(f'<interface name="{WATCHER}">')
        return head + sep + tail.replace("</interface>", properties, 1)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props()


def watcher(out):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    open(out, "w").close()
    w = Watcher(bus, out)
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)  # noqa: F841 (held)
    w.StatusNotifierHostRegistered()
    GLib.MainLoop().run()


def item(registered):
    service, path = registered.split()
    return dbus.SessionBus().get_object(service, path)


def entries(layout, depth=0):
    """(depth, id, properties) of every entry below a layout node, in order."""
    for child in layout[2]:
        yield depth, int(child[0]), child[1]
        yield from entries(child, depth + 1)


def menu_layout(obj):
    menu = dbus.Interface(obj, MENU)
    # A host asks before it shows the menu: the item brings it up to date then.
    menu.AboutToShow(0)
    _, layout = menu.GetLayout(0, -1, [])
    return menu, layout


def main(argv):
    cmd = argv[1]
    if cmd == "watcher":
        watcher(argv[2])
        return 0
    obj = item(argv[2])
    props = dbus.Interface(obj, dbus.PROPERTIES_IFACE)
    if cmd == "get":
        value = props.Get(ITEM, argv[3])
        if isinstance(value, dbus.Array):
            # Pixmaps: one line per size, WIDTHxHEIGHT and the number of bytes.
            for w, h, data in value:
                print(f"{int(w)}x{int(h)} {len(data)}")
        else:
            print(str(value))
    elif cmd == "tooltip":
        _, _, title, text = props.Get(ITEM, "ToolTip")
        print(str(title))
        print(str(text))
    elif cmd == "call":
        method = getattr(dbus.Interface(obj, ITEM), argv[3])
        for i in range(int(argv[4]) if len(argv) > 4 else 1):
            if i:
                time.sleep(0.08)
            method(10, 10)
    elif cmd in ("menu", "click"):
        menu_path = str(props.Get(ITEM, "Menu"))
        service = argv[2].split()[0]
        menu, layout = menu_layout(dbus.SessionBus().get_object(service, menu_path))
        found = None
        trail = []
        for depth, ident, p in entries(layout):
            # The mnemonic's marker, as a host strips it.
            label = str(p.get("label", "")).replace("__", "\0").replace("_", "").replace("\0", "_")
            if p.get("type", "") == "separator":
                label = "-"
            if cmd == "menu":
                print("\t".join([
                    str(ident), "  " * depth + label, str(bool(p.get("enabled", True))),
                    str(bool(p.get("visible", True))), str(int(p.get("toggle-state", -1)))]))
            trail[depth:] = [label]
            if "/".join(trail) == argv[-1] or (depth == 0 and label == argv[-1]):
                found = ident
        if cmd == "click":
            if found is None:
                print(f"no menu entry {argv[-1]}", file=sys.stderr)
                return 1
            menu.Event(found, "clicked", dbus.Int32(0, variant_level=1),
                       dbus.UInt32(int(time.time()) & 0xFFFFFFFF))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
