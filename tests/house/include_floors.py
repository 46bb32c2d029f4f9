#!/usr/bin/env python3
"""The include floors of the main program, read from the bottom:

    base -> shell (with config/) -> state -> recorder -> ui
         -> ffmpeg / library / screenshot / updater -> session
         -> commands / tray / shortcuts -> lib (start-up) -> main

A file includes headers of its own module, of the modules that share its
floor (their public functions only: library and ffmpeg call each other) and
of the floors below it, never of a floor above. The exceptions are
the plain record headers (RECORDS below): the data records AppState holds and
the command-body contract, which may be included from state/ and every floor
above because they include nothing but the floors up to state/ and one
another. base/ and shell/ include no record header. The core (all of
src/ but src/shell/linux/) includes no GTK, GDK, WebKit or X11 header.

Run with the source folder; prints each breach and fails when there is one.
"""
import os
import re
import sys

FLOORS = {
    'base': 0,
    'shell': 1, 'config': 1,
    'state': 2,
    'recorder': 3,
    'ui': 4,
    'ffmpeg': 5, 'library': 5, 'screenshot': 5, 'updater': 5,
    'session': 6,
    'commands': 7, 'tray': 7, 'shortcuts': 7,
    'lib': 8,
    'main': 9,
}

# Headers of plain data records (and the command-body contract) that lower
# floors may include. A module that adds one for AppState lists it here.
RECORDS = {
    'commands/command_body.h',
    'library/recording_library.h',
    'recorder/monitor_info.h',
    'recorder/recorder_control.h',
    'recorder/window_info.h',
    'screenshot/shot_session.h',
    'session/begin_request.h',
    'session/session_state.h',
    'updater/update_runtime.h',
}

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
DESKTOP_HEADERS = ('gtk/', 'gdk/', 'gdkx', 'webkit2/', 'webkit/', 'X11/', 'libayatana', 'JavaScriptCore/')


def module_of(rel):
    return rel.split('/')[0] if '/' in rel else 'main'


def breaches(src):
    found = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp', '.h.in')):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src)
            module = module_of(rel)
            floor = FLOORS.get(module, FLOORS['main'])
            in_desktop_back_end = rel.startswith('shell/linux/')
            with open(path, encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    where = f'src/{rel}:{number}'
                    system = SYSTEM.match(line)
                    if system and not in_desktop_back_end and system.group(1).startswith(DESKTOP_HEADERS):
                        found.append(f'{where}: the core includes the desktop header <{system.group(1)}>')
                    quoted = QUOTED.match(line)
                    if not quoted:
                        continue
                    target = quoted.group(1)
                    target_module = target.split('/')[0]
                    if target_module not in FLOORS or target_module == module:
                        continue
                    if rel in RECORDS:
                        if FLOORS[target_module] > FLOORS['state'] and target not in RECORDS:
                            found.append(f'{where}: the record header includes "{target}"')
                        continue
                    if target in RECORDS and floor >= FLOORS['state']:
                        continue
                    target_floor = FLOORS[target_module]
                    if module == 'shell' and target_module == 'config':
                        continue
                    if target_floor > floor:
                        found.append(f'{where}: {module}/ includes "{target}" from a floor above')
    return found


def main():
    src = os.path.join(sys.argv[1], 'src')
    found = breaches(src)
    for line in found:
        print(line)
    if found:
        print(f'{len(found)} include(s) break the floors')
        return 1
    print('the include floors hold')
    return 0


if __name__ == '__main__':
    sys.exit(main())
