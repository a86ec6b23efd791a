#!/usr/bin/env python3
"""Reads what the editor table's cells look at, for the test program that
drives the application: one request a line on the standard input, JSON with

  "answer"  the application's answer to its `look` command
  "folder"  the user layouts folder on this machine
  "suffix"  the device's suffix of the origins and grid keys ("-4Inch")
  "files"   layout files to read: {"name", "half" ("portrait" or
            "landscape"), "expect" ("screen" for the icons on the screen,
            or the icons written as the "icons" line below)}

and answers with "key<TAB>value" lines and a line "." after them:

  orientation  1 to 4
  icons        each icon "number:x,y,slot", x and y truncated to whole points
  grid         "shown" or "hidden", the rectangle and columns x rows
  flags        the editor's switches that are on, or "-"
  open         what is open on the screen, "; " between them, or "nothing"
  file NAME    "same" when the file holds what was expected, else why not
  folder       every file of the user layouts folder, hidden ones too
  savedTab     the user layouts the "Saved" tab lists
  tab          the selected tab

Python's plistlib reads the files: another reader than the application's."""

import json
import math
import os
import plistlib
import sys


def whole(value):
    return int(math.trunc(value))


def icons_of(editor):
    return " ".join("%d:%d,%d,%d" % (icon["number"], whole(icon["frame"][0]), whole(icon["frame"][1]), icon["lockedIndex"])
                    for icon in editor["icons"])


def grid_of(editor):
    grid = editor["grid"]
    frame = ",".join("%g" % value for value in grid["frame"])
    return "%s %s %dx%d" % ("shown" if grid["shown"] else "hidden", frame, grid["columns"], grid["rows"])


def flags_of(editor):
    names = [("selecting", "selecting"), ("buttonsHidden", "buttonsHidden"), ("ignoreIconTouches", "ignoreIconTouches"),
             ("folderMode", "folderMode"), ("folderModeRequested", "folderModeRequested")]
    on = [name for key, name in names if editor.get(key)]
    return " ".join(on) if on else "-"


def open_of(look):
    things = []
    for modal in look["modalViews"]:
        buttons = "|".join(modal["buttons"])
        if modal["class"] == "UIActionSheet":
            things.append("sheet[%s]" % buttons)
        else:
            fields = "".join("{%s}" % field["text"] for field in modal.get("textFields", []))
            things.append("alert %s%s[%s]" % (modal["title"], fields, buttons))
    editor = look["editor"]
    if editor:
        panel = editor["grid"].get("sizePanel")
        if panel:
            things.append("sizePanel %s %s %dx%d" % (panel["columns"], panel["rows"], panel["columnsStepper"], panel["rowsStepper"]))
        for icon in editor["icons"]:
            if icon["positionPanelShowing"]:
                things.append("positionPanel %d" % icon["number"])
        for title in editor.get("tutorialCards", []):
            things.append("card %s" % title)
    if look["keyboard"]["visible"]:
        things.append("keyboard")
    for popover in look["popovers"]:
        things.append("popover %s" % popover["content"])
    return "; ".join(things) if things else "nothing"


def file_check(look, folder, suffix, wanted):
    path = os.path.join(folder, wanted["name"] + ".plist")
    try:
        with open(path, "rb") as stream:
            layout = plistlib.load(stream)
    except (OSError, plistlib.InvalidFileException, ValueError) as error:
        return "unreadable: %s" % error
    landscape = wanted["half"] == "landscape"
    ending = suffix + ("-Landscape" if landscape else "")
    origins = layout.get("Origins" + ending)
    if not isinstance(origins, list):
        return "no %s" % ("Origins" + ending)
    editor = look["editor"]
    folder_mode = editor["folderMode"]
    if layout.get("QV") is not True:
        return "not marked as made by the application"
    if layout.get("FolderLayout") is not folder_mode:
        return "FolderLayout %r, folder mode %r" % (layout.get("FolderLayout"), folder_mode)
    written = " ".join("%d:%d,%d,%d" % (number + 1, entry["x"], entry["y"], entry["LockedIndex"]) for number, entry in enumerate(origins))
    if wanted["expect"] != "screen":
        return "same" if written == wanted["expect"] else "holds %s" % written
    # The screen: in folder mode relative to the folder, 20 added to y.
    dx, dy = 0, 0
    if folder_mode:
        dx, dy = editor["folderFrame"][0], editor["folderFrame"][1] - 20
    expected = " ".join("%d:%d,%d,%d" % (icon["number"], whole(icon["frame"][0] - dx), whole(icon["frame"][1] - dy), icon["lockedIndex"])
                        for icon in editor["icons"])
    if written != expected:
        return "holds %s, the screen %s" % (written[:300], expected[:300])
    grid = layout.get("GridSize" + ending)
    if not isinstance(grid, dict):
        return "no %s" % ("GridSize" + ending)
    shown = editor["grid"]
    if (grid["Dimensions-Width"], grid["Dimensions-Height"]) != (int(shown["columns"]), int(shown["rows"])):
        return "grid %dx%d, the screen %dx%d" % (grid["Dimensions-Width"], grid["Dimensions-Height"], shown["columns"], shown["rows"])
    frame = [grid["x"], grid["y"], grid["width"], grid["height"]]
    if any(abs(a - b) > 0.01 for a, b in zip(frame, shown["frame"])):
        return "grid frame %r, the screen %r" % (frame, shown["frame"])
    return "same"


def answer(request):
    look = request["look"]
    editor = look["editor"]
    lines = []
    if editor:
        lines += [("orientation", str(editor["orientation"])), ("icons", icons_of(editor)), ("grid", grid_of(editor)), ("flags", flags_of(editor))]
    lines.append(("open", open_of(look)))
    for wanted in request.get("files", []):
        lines.append(("file " + wanted["name"], file_check(look, request["folder"], request["suffix"], wanted)))
    folder = request["folder"]
    lines.append(("folder", "|".join(sorted(os.listdir(folder))) if os.path.isdir(folder) else "(none)"))
    saved = (look.get("library") or {}).get("saved") or {}
    lines.append(("savedTab", "|".join(sorted(layout["name"] for layout in saved.get("layouts", []) if not layout["default"]))))
    lines.append(("tab", str(look["tab"])))
    return lines


def main():
    for line in sys.stdin:
        request = json.loads(line)
        answered = request.pop("answer")
        if "look" not in answered:
            # Not the answer to a look (a command that failed, or another
            # answer read in its place): said as it is.
            sys.stdout.write("error\t%s\n.\n" % json.dumps(answered)[:500])
            sys.stdout.flush()
            continue
        request["look"] = answered["look"]
        for key, value in answer(request):
            sys.stdout.write("%s\t%s\n" % (key, value.replace("\n", " ")))
        sys.stdout.write(".\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
