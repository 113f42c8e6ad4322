#!/usr/bin/python3
"""A stand-in for the desktop's session manager in the end-to-end tests.

Owns org.gnome.SessionManager on the session bus, registers the clients that ask (as GTK
applications do at start), and prints "ready" and then one line per registration ("client
<app id>") and per answer to an end of session ("answer <is ok>"). "end" on standard input
asks every client whether the session may end (QueryEndSession), as logging out does; "stop"
tells them to quit (Stop).
"""

import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

MANAGER = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="client_startup_id" direction="in"/>
      <arg type="o" name="client_id" direction="out"/>
    </method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""
CLIENT = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg type="b" name="is_ok" direction="in"/><arg type="s" name="reason" direction="in"/>
    </method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg type="u" name="flags"/></signal>
    <signal name="EndSession"><arg type="u" name="flags"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>
"""

clients = []


def say(line):
    print(line, flush=True)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    client_info = Gio.DBusNodeInfo.new_for_xml(CLIENT).interfaces[0]

    def on_client_call(connection, sender, path, interface, method, params, invocation):
        if method == "EndSessionResponse":
            say(f"answer {str(params.unpack()[0]).lower()}")
        invocation.return_value(None)

    def on_manager_call(connection, sender, path, interface, method, params, invocation):
        if method == "RegisterClient":
            client = f"/org/gnome/SessionManager/Client{len(clients) + 1}"
            bus.register_object(client, client_info, on_client_call, None, None)
            clients.append(client)
            say(f"client {params.unpack()[0]}")
            invocation.return_value(GLib.Variant("(o)", (client,)))
        elif method == "Inhibit":
            say("inhibit")
            invocation.return_value(GLib.Variant("(u)", (1,)))
        else:
            invocation.return_value(None)

    bus.register_object("/org/gnome/SessionManager", Gio.DBusNodeInfo.new_for_xml(MANAGER).interfaces[0],
                        on_manager_call, None, None)

    def emit(name, params):
        for client in clients:
            bus.emit_signal(None, client, "org.gnome.SessionManager.ClientPrivate", name, params)
        return False

    def commands():
        for line in sys.stdin:
            word = line.strip()
            if word == "end":
                GLib.idle_add(emit, "QueryEndSession", GLib.Variant("(u)", (1,)))
            elif word == "stop":
                GLib.idle_add(emit, "Stop", None)
        GLib.idle_add(loop.quit)

    def owned(*_):
        say("ready")
        threading.Thread(target=commands, daemon=True).start()

    Gio.bus_own_name_on_connection(bus, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE, owned, None)
    loop.run()


if __name__ == "__main__":
    main()
