#!/usr/bin/python3
"""A recording desktop notification server for the end-to-end tests.

Owns org.freedesktop.Notifications on the session bus and appends one JSON line per
Notify call (app name, title, body, desktop-entry hint, time) to the file given as the
first argument. Sending "click <id>" on standard input emits ActionInvoked(id, "default"),
as a desktop does when the user clicks the notification. With "--markup" as the second argument
it announces "body-markup", as servers that render markup in the body do.

It also listens, as a dock does, for the launcher entries' Update signals
(com.canonical.Unity.LauncherEntry) from anyone on the bus, and appends one JSON line per signal
(application URI, count, count-visible, time) to the file named like the first argument with
"-launcher" before its extension.
"""

import json
import os
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" name="caps" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/><arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/><arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u" name="id"/><arg type="s" name="action_key"/></signal>
    <signal name="NotificationClosed"><arg type="u" name="id"/><arg type="u" name="reason"/></signal>
  </interface>
</node>
"""


def main():
    log_path = sys.argv[1]
    capabilities = ["body", "actions"] + (["body-markup"] if sys.argv[2:] == ["--markup"] else [])
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    state = {"next_id": 1, "connection": None}
    # Wall-clock arrival of each Notify by its serial, noted on the bus thread as the message
    # comes in, before the main loop gets to it (the notification benchmark's end point).
    arrivals = {}
    arrivals_lock = threading.Lock()

    def on_message(_connection, message, incoming):
        if incoming and message.get_member() == "Notify":
            with arrivals_lock:
                arrivals[(message.get_sender(), message.get_serial())] = time.time()
        return message

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == "Notify":
            message = invocation.get_message()
            with arrivals_lock:
                received = arrivals.pop((message.get_sender(), message.get_serial()), None) or time.time()
            app_name, _replaces, _icon, summary, body, actions, hints, _timeout = params.unpack()
            nid = state["next_id"]
            state["next_id"] += 1
            record = {
                "id": nid,
                "app_name": app_name,
                "title": summary,
                "body": body,
                "actions": list(actions),
                "desktop_entry": hints.get("desktop-entry", ""),
                "time": time.monotonic(),
                # The page's clock is the wall clock; the notification benchmark compares with it.
                "wall": received,
            }
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(record) + "\n")
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "quillane-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    root, extension = os.path.splitext(log_path)
    launcher_log = root + "-launcher" + extension

    def on_launcher_update(_connection, sender, path, _interface, _signal, params):
        uri, properties = params.unpack()
        record = {"uri": uri, "count": properties.get("count"), "visible": properties.get("count-visible"),
                  "sender": sender, "path": path, "time": time.monotonic()}
        with open(launcher_log, "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")

    def on_bus(connection, _name):
        state["connection"] = connection
        connection.add_filter(on_message)
        connection.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                                    Gio.DBusSignalFlags.NONE, on_launcher_update)
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(_connection, _name):
        # Tell the harness we are ready.
        print("ready", flush=True)

    def on_lost(_connection, _name):
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)

    def read_commands():
        for line in sys.stdin:
            parts = line.split()
            if len(parts) == 2 and parts[0] == "click":
                nid = int(parts[1])
                GLib.idle_add(lambda: state["connection"].emit_signal(
                    None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                    GLib.Variant("(us)", (nid, "default"))) and False)
            elif len(parts) == 2 and parts[0] == "close":
                nid = int(parts[1])
                # Reason 2: dismissed by the user.
                GLib.idle_add(lambda: state["connection"].emit_signal(
                    None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "NotificationClosed",
                    GLib.Variant("(uu)", (nid, 2))) and False)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
