#!/usr/bin/python3
"""A stand-in for the desktop's settings portal on the test session bus.

Owns org.freedesktop.portal.Desktop and answers Settings.Read for
org.freedesktop.appearance color-scheme with the value given on the command
line. A line "N" on standard input changes the value and sends
SettingChanged; end of input ends the portal. Prints "ready" once the name
is owned.

  fake_settings_portal.py INITIAL_VALUE
"""
import sys

from gi.repository import Gio, GLib

XML = '''<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>'''
PATH = '/org/freedesktop/portal/desktop'
value = int(sys.argv[1])
loop = GLib.MainLoop()
connection = None


def on_call(conn, sender, path, iface, method, params, invocation):
    ns, key = params.unpack()
    if (ns, key) != ('org.freedesktop.appearance', 'color-scheme'):
        invocation.return_dbus_error('org.freedesktop.portal.Error.NotFound', 'no such setting')
        return
    inner = GLib.Variant('u', value)
    # Read wraps the value in one more variant than ReadOne (its old form).
    answer = GLib.Variant('v', inner) if method == 'Read' else inner
    invocation.return_value(GLib.Variant.new_tuple(GLib.Variant('v', answer)))


def on_bus(conn, name):
    global connection
    connection = conn
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(PATH, node.interfaces[0], on_call, None, None)


def on_name(conn, name):
    print('ready', flush=True)


def on_input(channel, condition):
    global value
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    value = int(line)
    connection.emit_signal(None, PATH, 'org.freedesktop.portal.Settings', 'SettingChanged',
                           GLib.Variant('(ssv)', ('org.freedesktop.appearance', 'color-scheme', GLib.Variant('u', value))))
    connection.flush_sync(None)
    return True


Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.portal.Desktop', Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: loop.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
