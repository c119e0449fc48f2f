"""The player's accessibility tree, read and pressed as a screen reader does it (AT-SPI).

usage: a11y_e2e.py PROGRAM_DIR X_WINDOW WORK_DIR

Run by a11y_e2e.sh with the player started on a disc of four tracks (titles "Opening Bell",
"Second Light", "Third Stone") that plays from track 1.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

prog, window, work = sys.argv[1], sys.argv[2], sys.argv[3]
skip = 0  # log lines before this one are not looked at


def fail(message):
    print("FAIL:", message)
    sys.exit(1)

# Name changes the player tells the screen reader, in order, as (role, new name).
name_events = []


def on_name(event):
    try:
        name_events.append((event.source.getRoleName(), event.source.name))
    except Exception:  # an object gone meanwhile
        pass


pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait(what, condition, seconds=15.0):
    end = time.monotonic() + seconds
    while True:
        pump()
        if condition():
            return
        if time.monotonic() > end:
            fail(what)
        time.sleep(0.1)


def log_lines():
    with open(f"{prog}/TAVR.DBG", encoding="latin-1") as log:
        return [line[22:].rstrip("\r\n") for line in log.readlines()[skip:]]


def wait_line(line):
    wait(f'no log line "{line}"', lambda: line in log_lines())


def mark_log():
    global skip
    with open(f"{prog}/TAVR.DBG", encoding="latin-1") as log:
        skip = len(log.readlines())


def key(*keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", *keys], check=True)


def the_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Tavrine":
            return app
    return None


wait("the player is not on the accessibility bus", lambda: the_app() is not None)
app = the_app()


def main_window():
    # The full player is the one top-level window that shows; the small one is hidden.
    for top in app:
        if top.getState().contains(pyatspi.STATE_SHOWING) and find(top, "push button", "Exit"):
            return top
    return None


def find(root, role, name):
    root.clear_cache()
    if root.getRoleName() == role and root.name == name:
        return root
    for child in root:
        if child is None:
            continue
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def find_named(root, prefix, role):
    root.clear_cache()
    if root.getRoleName() == role and root.name.startswith(prefix):
        return root
    for child in root:
        if child is None:
            continue
        found = find_named(child, prefix, role)
        if found is not None:
            return found
    return None


wait("no full player in the tree", lambda: main_window() is not None)
main = main_window()


def control(role, name):
    found = find(main, role, name)
    if found is None:
        fail(f'no {role} "{name}"')
    return found


def actions(obj):
    action = obj.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def key_of(obj, name):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.getKeyBinding(i)
    return None


def do(obj, name):
    action = obj.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            action.doAction(i)
            return
    fail(f'"{obj.name}" has no action {name}')


def state(obj, which):
    obj.clear_cache()
    return obj.getState().contains(which)

# --- Each control: its role, name, press action and key, as the help names the key.
table = [
    # role, name, press action, key binding of the press
    ("push button", "Eject", True, "Shift+Esc"),
    ("push button", "Stop", True, "Esc"),
    ("push button", "Play", True, ""),
    ("push button", "Pause", True, "Space"),
    ("push button", "Previous track", True, "Left"),
    ("push button", "Next track", True, "Right"),
    ("push button", "Back 10 seconds", True, ""),
    ("push button", "Forward 10 seconds", True, ""),
    ("push button", "Back 1 minute", True, ""),
    ("push button", "Forward 1 minute", True, ""),
    ("push button", "Exit", True, "Alt+F4"),
    ("push button", "Small player", True, "S"),
    ("push button", "Mixer", True, "X"),
    ("radio button", "Single track", True, ""),
    ("radio button", "All tracks in order", True, ""),
    ("radio button", "All tracks at random", True, ""),
    ("radio button", "Selected tracks in order", True, ""),
    ("radio button", "Selected tracks at random", True, ""),
    ("check box", "Cyclic", True, "C"),
    ("slider", "Volume", False, ""),
    ("list", "Tracks and bookmarks", False, ""),
    ("text", "Title", False, ""),
]
for role, name, pressable, binding in table:
    obj = control(role, name)
    if pressable:
        if "Press" not in actions(obj):
            fail(f'"{name}" cannot be pressed: {actions(obj)}')
        if (key_of(obj, "Press") or "") != binding:
            fail(f'"{name}" names the key "{key_of(obj, "Press")}", not "{binding}"')
    # The grid is reached by its cells' actions and the digit keys, not by Tab.
    if role not in ("text", "list") and not state(obj, pyatspi.STATE_FOCUSABLE):
        fail(f'"{name}" cannot take the focus')

# No drawn control is left without a name.
def unnamed(root, path):
    out = []
    for child in root:
        if child is None:
            continue
        role = child.getRoleName()
        if role in ("push button", "radio button", "check box", "slider", "list item") and \
                not child.name:
            out.append(f"{path}/{role}")
        out += unnamed(child, f"{path}/{role}")
    return out


if unnamed(main, ""):
    fail(f"controls without a name: {unnamed(main, '')}")

# The play mode of the settings is the lamp that is checked; the others are not.
if not state(control("radio button", "All tracks in order"), pyatspi.STATE_CHECKED):
    fail("the lamp of the play mode in force is not checked")
if state(control("radio button", "Single track"), pyatspi.STATE_CHECKED):
    fail("a lamp that is off is checked")

# --- The displays as words.
wait_line("RestartPlay: From:  2001 PlayMode:  1")
wait("the track display does not read \"Track 1 of 4\"",
     lambda: find(main, "label", "Track 1 of 4") is not None)
for prefix in ("4 tracks on the disc", "Track length ", "Disc length "):
    if find_named(main, prefix, "label") is None:
        fail(f'no display reads "{prefix}"')

# --- Stop, then Play, through the action interface: the same command as a click.
mark_log()
do(control("push button", "Stop"), "Press")
wait_line("CDControl:  1")
play = control("push button", "Play")
wait("Play stays unavailable after Stop", lambda: state(play, pyatspi.STATE_SENSITIVE))
mark_log()
do(play, "Press")
wait_line("CDControl:  2")
wait_line("  CDControl: Play: Was stopped")
wait_line("PlayTrack: Track  1")
wait("Play is still offered while the disc plays",
     lambda: not state(play, pyatspi.STATE_SENSITIVE))
# The running time is told as it moves.
wait("the position is not told while the disc plays",
     lambda: any(role == "label" and name.endswith("seconds played") and
                 not name.startswith("0 ") for role, name in name_events))

# --- Next track: the track display follows, and the screen reader is told.
name_events.clear()
mark_log()
do(control("push button", "Next track"), "Press")
wait_line("CDControl:  5")
wait("the track display did not tell \"Track 2 of 4\"",
     lambda: ("label", "Track 2 of 4") in name_events)

# --- The grid: picking track 3 plays track 3.
grid = control("list", "Tracks and bookmarks")
cells = [grid.getChildAtIndex(i) for i in range(grid.childCount)]
names = [cell.name for cell in cells]
expected = ["Track 1: Opening Bell", "Track 2: Second Light", "Track 3: Third Stone",
            "Track 4: Track 4"] + \
    [f"Bookmark {b}, empty" for b in range(1, 9)]
if names != expected:
    fail(f"the grid reads {names}")
mark_log()
do(cells[2], "Press")
wait_line("RestartPlay: From:  122001 PlayMode:  1")
wait("the track display does not read \"Track 3 of 4\" after the grid's track 3",
     lambda: find(main, "label", "Track 3 of 4") is not None)
wait("track 3 is not the grid's current cell",
     lambda: state(grid.getChildAtIndex(2), pyatspi.STATE_SELECTED))
# Toggle puts a track into the selection, as the right button does.
do(cells[3], "Toggle")
wait("track 4 is not checked after its toggle",
     lambda: state(grid.getChildAtIndex(3), pyatspi.STATE_CHECKED))
wait("the selection count does not read \"1 track selected\"",
     lambda: find(main, "label", "1 track selected") is not None)
# A bookmark's toggle stores the position.
do(cells[4], "Toggle")
wait("bookmark 1 was not stored",
     lambda: grid.getChildAtIndex(4) is not None and
     (grid.clear_cache() or grid.getChildAtIndex(4).name.startswith("Bookmark 1 at ")))

# --- The volume: its value follows the keys L and Q, its range and step are the bar's.
volume = control("slider", "Volume").queryValue()
if (volume.minimumValue, volume.maximumValue, volume.minimumIncrement) != (0, 255, 8):
    fail(f"volume range {volume.minimumValue}..{volume.maximumValue} step "
         f"{volume.minimumIncrement}")
def level():
    control("slider", "Volume").clear_cache()
    return int(control("slider", "Volume").queryValue().currentValue)
start = level()
# The service plays at a gain of its own from the start: the bar reads it, not 0.
if start == 0:
    fail("the volume reads 0 while the service plays at its gain")
key("q")  # quieter first, so that the louder step has room to show
wait("Q did not lower the volume", lambda: level() < start)
low = level()
key("l")
wait(f"L did not raise the volume from {low}", lambda: level() > low)
# A value set through the interface sets the bar as a press at that height would.
control("slider", "Volume").queryValue().currentValue = 128
wait(f"the volume is {level()} after setting 128", lambda: abs(level() - 128) <= 3)

# --- Focus: Tab walks every control, the focused one drawn with its frame; Space presses it.
def focused():
    def search(root):
        if root.getState().contains(pyatspi.STATE_FOCUSED):
            return root
        for child in root:
            if child is None:
                continue
            found = search(child)
            if found is not None:
                return found
        return None
    main.clear_cache()
    return search(main)


def ring_shown(obj):
    """Whether the focus frame's yellow is on the control's edge on the screen."""
    extents = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    shot = f"{work}/focus.png"
    subprocess.run(["import", "-window", "root", shot], check=True)
    pixel = subprocess.run(
        ["convert", shot, "-crop", f"1x1+{extents.x}+{extents.y + extents.height // 2}",
         "-format", "%[hex:p{0,0}]", "info:"], check=True, capture_output=True, text=True)
    return pixel.stdout.strip().upper().startswith("FFD000")


walk = [
    "Eject", "Stop", "Play", "Pause", "Previous track", "Next track", "Back 10 seconds",
    "Forward 10 seconds", "Back 1 minute", "Forward 1 minute", "Exit", "Single track",
    "All tracks in order", "All tracks at random", "Selected tracks in order",
    "Selected tracks at random", "Cyclic", "Volume", "Mixer", "Small player",
]
key("Tab")  # the first Tab shows where the focus is
seen = []
for _ in range(len(walk)):
    wait("nothing has the focus after Tab", lambda: focused() is not None)
    seen.append(focused().name)
    key("Tab")
first = walk.index(seen[0]) if seen[0] in walk else fail(f"Tab reached {seen[0]}")
if seen != walk[first:] + walk[:first]:
    fail(f"Tab walked {seen}")
key("shift+Tab")
wait("Shift+Tab did not walk back", lambda: focused().name == walk[first - 1])

# To Stop, and Space presses it instead of pausing.
while focused().name != "Stop":
    key("Tab")
    wait("Tab is stuck", lambda: focused() is not None)
stop = focused()
wait("the focused button shows no frame", lambda: ring_shown(stop), 10)
mark_log()
key("space")
wait_line("CDControl:  1")
if "CDControl:  3" in log_lines():
    fail("Space on the focused Stop button paused as well")
key("Tab")
wait("Tab after Stop", lambda: focused().name == "Play")
if ring_shown(stop):
    fail("the frame stays on a control that lost the focus")
key("Return")
wait_line("CDControl:  2")

# A click on the panel's background ends the walk: Space is the key map's Pause again.
mark_log()
extents = main.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
subprocess.run(["xdotool", "mousemove", str(extents.x + 2), str(extents.y + 2), "click", "1"],
               check=True)
time.sleep(0.3)
key("space")
wait_line("CDControl:  3")
if "CDControl:  2" in log_lines():
    fail("Space after the click pressed the focused control")

# Pause stays down while the disc is paused.
pause = control("push button", "Pause")
wait("Pause is not told as down while paused",
     lambda: state(pause, pyatspi.STATE_CHECKED) or state(pause, pyatspi.STATE_PRESSED))

# --- Eject: the button now closes the tray and says so; the displays say there is no track.
mark_log()
do(control("push button", "Eject"), "Press")
wait_line("CDControl:  0")
wait("the eject button does not offer to close the tray",
     lambda: find(main, "push button", "Close tray") is not None)
wait("the track display still reads a track without a disc",
     lambda: find(main, "label", "No track") is not None)
do(control("push button", "Close tray"), "Press")
wait_line("ReadNewDisc: Identified CD")

# --- The small player: its own buttons and displays, and the way back.
do(control("push button", "Small player"), "Press")


def small_window():
    for top in app:
        if top is not None and top.getState().contains(pyatspi.STATE_SHOWING) and \
                find(top, "push button", "Full player"):
            return top
    return None


wait("the small player is not in the tree", lambda: small_window() is not None)
small = small_window()
for role, name in [("push button", "Eject"), ("push button", "Stop"), ("push button", "Play"),
                   ("push button", "Pause"), ("push button", "Full player")]:
    found = find(small, role, name)
    if found is None or "Press" not in actions(found):
        fail(f'the small player has no {role} "{name}" to press')


def labels(root):
    root.clear_cache()
    out = [root.name] if root.getRoleName() == "label" else []
    for child in root:
        if child is not None:
            out += labels(child)
    return out


# Its boxes show what was last drawn into them; the running time is drawn at every tick.
wait("the small player's time display does not read the position",
     lambda: any(name.endswith(" played") for name in labels(small)))
if not any(name == "No track" or name.startswith("Track ") for name in labels(small)):
    fail(f"the small player has no track display: {labels(small)}")
do(find(small, "push button", "Full player"), "Press")
wait("the full player does not come back", lambda: main_window() is not None)

print("accessibility: tree, actions, displays, grid, volume, focus walk and small player checked")
