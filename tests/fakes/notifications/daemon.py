#!/usr/bin/python3
"""A fake desktop notification daemon for tests.

Owns org.freedesktop.Notifications on the session bus and prints one JSON
line per notification ({"app": …, "summary": …, "body": …}) on standard
output. The first line is {"ready": true}, once the name is ours; if the
name cannot be had it prints {"ready": false} and exits 1.
"""
import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

counter = 0


def say(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def on_call(_conn, _sender, _path, _iface, method, params, invocation):
    global counter
    if method == "Notify":
        app, _replaces, _icon, summary, body = params.unpack()[:5]
        counter += 1
        say({"app": app, "summary": summary, "body": body})
        invocation.return_value(GLib.Variant("(u)", (counter,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake-notifications", "tests", "1", "1.2")))
    else:
        invocation.return_value(None)


def main():
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_bus(conn, _name):
        conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(_conn, _name):
        say({"ready": True})

    def on_lost(_conn, _name):
        say({"ready": False})
        sys.exit(1)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_bus, on_name, on_lost)
    loop.run()


if __name__ == "__main__":
    main()
