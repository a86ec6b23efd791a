#!/usr/bin/env python3
"""The system's main road on a simulated device, each program a process of
its own: SpringBoard with the Quiltvane extension shows its home screen, a
small layout is drawn and saved in the application, applied from the
Settings app, and SpringBoard shows the home screen again.

    demo.py BUILD ROOT LOGS

BUILD is a build folder holding the programs (bin/springboard, bin/settings):
scripts/run-demo passes its release build, the tests their own build. ROOT
is a device root that build's install program laid out. Every program reads one
command a line on its standard input and answers each with one line of JSON;
what they log goes to LOGS/<program>.log. The three may be relative to the
working folder. A BUILD without the programs, a QV_DEVICE they cannot be, a
ROOT never laid out or laid out by another build, or a LOGS that is no
folder or cannot take the logs (a log's name that is no file, such as a
FIFO, included) ends the run with the reason and status 1 before anything
is touched.
Every failure is told on standard error."""

import errno
import filecmp
import json
import math
import os
import plistlib
import re
import stat
import subprocess
import sys
import tempfile

import preferences_file

LAYOUT_NAME = "Demo"
# The programs of BUILD the demonstration starts, and the application a
# build's install program lays into a device root.
BUILD_PROGRAMS = ["bin/springboard", "bin/settings"]
APPLICATION = "Applications/Quilt Vane.app/Quilt Vane"
# What a build's install program copies into a device root besides the
# data every build lays out alike: the application program beside it, and
# every file of the build's deliverables folder at the same place in the
# root. Another build's copies are not this build's programs (a sanitized
# extension in a release SpringBoard ends it at its start).
BUILT_APPLICATION = "bin/Quilt Vane"
BUILT_DELIVERABLES = "deliverables"
# The programs the demonstration starts, each logging to LOGS/<name>.log.
PROGRAM_NAMES = ["springboard", "quiltvane", "settings"]
# How long SpringBoard may take to say whether it can be QV_DEVICE's
# device: under the sanitizers, on a busy machine, its start takes seconds.
DEVICE_QUESTION_SECONDS = 120
# Where the demonstration's icons go on the phone's portrait screen (top-left
# corners, in the editor's full-screen points).
ICON_SPOTS = [(20, 60), (230, 60), (125, 200), (20, 380), (230, 380)]
TUTORIAL_CARDS = ["Welcome", "Quick-Actions", "Icon", "Options-Button", "Add-Icon-Button", "Save-Button", "Grid-Button",
                  "Image-Button", "Orientation", "Grid-View-Welcome", "Reset-Grid-Position", "Change-Grid-Dimensions",
                  "Unlock-All-Icons", "Fill-Grid", "Ignore-Icon-Touches"]


class DemoFailure(Exception):
    pass


class Program:
    """A running program of the device, driven through its standard input."""

    def __init__(self, name, argv, logs):
        self.name = name
        self.log_path = os.path.join(logs, name + ".log")
        try:
            self.log = open_log(self.log_path)
        except OSError as error:
            raise DemoFailure("%s cannot log to %s: %s" % (name, self.log_path, error.strerror))
        try:
            self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, text=True)
        except OSError as error:
            self.log.close()
            raise DemoFailure("%s cannot be started (%s): %s" % (name, argv[0], error.strerror))

    def answer(self, line):
        """The program's answer to a command, whether it succeeded or not."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.read_answer(line)

    def read_answer(self, line):
        answer = self.process.stdout.readline()
        if not answer:
            raise DemoFailure("%s ended at \"%s\" (its log: %s)" % (self.name, line, self.log_path))
        return json.loads(answer)

    def command(self, line):
        return self.succeeded(line, self.answer(line))

    def succeeded(self, line, answer):
        if not answer["ok"]:
            raise DemoFailure("%s: %s: %s" % (self.name, line, answer["error"]))
        return answer

    def gesture(self, lines):
        """Commands that must succeed, in one write, which the program
        answers whole before its run loop goes on: a pause of a busy machine
        between a finger's down and its move would be a hold, and the
        icon's sheet would take the finger."""
        self.process.stdin.write("".join(line + "\n" for line in lines))
        self.process.stdin.flush()
        for line in lines:
            self.succeeded(line, self.read_answer(line))

    def dump(self):
        return self.command("dump")["dump"]

    def quit(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.close()
                self.process.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.log.close()


def say(text):
    print(text, flush=True)


def tell_failure(text):
    """Failures go to standard error, the road's account to standard
    output."""
    sys.stderr.write("run-demo: %s\n" % text)
    sys.stderr.flush()


def prepare_preferences(root):
    """The application's tutorial cards stand in the way of a driven demo: the
    owner of this device has seen them all. And the home screen starts from
    the stock layout, also on a root an earlier run left "Demo" applied on, so
    that applying it is a change SpringBoard takes up. Every other preference
    stays; a file that cannot be read or written back stops the demonstration
    before any program starts, and is left as it was."""
    def prepare(preferences):
        for card in TUTORIAL_CARDS:
            preferences["Tutorial-" + card] = True
        preferences["CurrentLayout"] = "Default.plist//DEFAULT"
        preferences["EnablePerPageLayouts"] = False
    try:
        preferences_file.update(root, prepare)
    except preferences_file.PreferencesFileError as error:
        raise DemoFailure(str(error))


def home_screen(dump):
    """Every icon of the home screen's pages: name -> (page, slot, x, y)."""
    icons = {}
    for page_index, page in enumerate(dump["springboard"]["pages"]):
        for slot, icon in enumerate(page["icons"]):
            x, y = icon["frame"][:2]
            icons[icon["name"]] = (page_index + 1, slot + 1, x, y)
    return icons


def print_table(before, after, entries):
    say("")
    say("%-14s %-18s %-18s %s" % ("Icon", "Before", "After", "Layout entry (x, y - 20)"))
    say("%-14s %-18s %-18s %s" % ("", "page slot  x,y", "page slot  x,y", ""))
    order = sorted(after, key=lambda name: after[name][:2])
    for name in order:
        def place(entry):
            if entry is None:
                return "-"
            page, slot, x, y = entry
            return "%d  %2d  %4g,%-4g" % (page, slot, x, y)
        page, slot = after[name][:2]
        entry = ""
        if slot <= len(entries):
            x, y = entries[slot - 1]
            entry = "%d, %d" % (x, y - 20)
        say("%-14s %-18s %-18s %s" % (name, place(before.get(name)), place(after[name]), entry))
    say("")


def drawn_entries(application):
    """The entries the application must save for the icons on its editor, in
    its order: each icon's top-left corner in whole points."""
    return [(int(icon["frame"][0]), int(icon["frame"][1])) for icon in application.dump()["editor"]["icons"]]


def draw(application):
    say("Drawing %d icons in the application" % len(ICON_SPOTS))
    default = application.dump()["editor"]["defaultIconFrame"]
    start = (default[0] + default[2] / 2, default[1] + default[3] / 2)
    for index, (x, y) in enumerate(ICON_SPOTS):
        if index > 0:
            application.command("button +")
        end = (x + default[2] / 2, y + default[3] / 2)
        application.gesture(["down %g %g" % start, "move %g %g" % ((start[0] + end[0]) / 2, (start[1] + end[1]) / 2), "move %g %g" % end, "up"])
    return drawn_entries(application)


def name_to_save(application):
    """The name the road saves its layout under: the first of "Demo",
    "Demo(1)", "Demo(2)", ... that the application's Saved tab does not
    grey as a layout it did not make. The application never overwrites such
    a file but saves beside it under the first free numbered name, so a
    later run typing "Demo" again would add "Demo(2)", "Demo(3)", ...;
    typed the name of its own earlier layout, it asks to overwrite it."""
    application.command("tab Saved")
    saved = application.dump()["library"]["saved"]
    application.command("tab Editor")
    greyed = {layout["name"] for layout in (saved or {}).get("layouts", []) if not layout["default"] and not layout["QV"]}
    name, counter = LAYOUT_NAME, 0
    while name + ".plist" in greyed:
        counter += 1
        name = "%s(%d)" % (LAYOUT_NAME, counter)
    if name != LAYOUT_NAME:
        say("A \"%s\" the application did not make is there: the layout goes to \"%s\"" % (LAYOUT_NAME, name))
    return name


def save(application, name):
    """Saves the editor's layout through its Save button under the name; a
    layout of that name the application saved before (an earlier run's, or
    one its owner saved in the application) is overwritten when the
    application asks. Answers the name the layout was saved under: the
    application saves beside a file of the name that it did not make (one
    its Saved tab could not read, so did not list), under a numbered name,
    and says which."""
    say("Saving them as \"%s\"" % name)
    application.command("button Save")
    application.command("sheet Save Portrait & Landscape")
    application.command("type " + name)
    application.command("alert Save")
    modals = application.dump()["modalViews"]
    if [modal["title"] for modal in modals] == [name] and "Overwrite" in modals[0].get("buttons", []):
        say("A \"%s\" the application saved (an earlier run's, or your own) is there: overwriting it" % name)
        application.command("alert Overwrite")
        modals = application.dump()["modalViews"]
    titles = [modal["title"] for modal in modals]
    if titles == ["Renamed"]:
        numbered = re.search(r"renamed to: (%s\(\d+\))" % re.escape(name), modals[0]["message"])
        if not numbered:
            raise DemoFailure("the application renamed the layout but did not say to what: %s" % modals[0]["message"])
        say("A \"%s\" the application did not make is there: the layout went to \"%s\"" % (name, numbered.group(1)))
        name = numbered.group(1)
    elif titles not in (["Saved"], ["Overwritten"]):
        raise DemoFailure("the application did not save the layout: %s" % titles)
    application.command("alert Ok")
    return name


def apply_from_settings(settings, name):
    say("Applying \"%s.plist\" to the home screen in the Settings app" % name)
    settings.command("open Quiltvane")
    # Switched off, the page shows only its master switch.
    enable = [row for row in settings.command("rows")["rows"] if row["label"] == "Enable"]
    if enable and not enable[0].get("value"):
        settings.command("toggle Enable")
    rows = settings.command("rows")["rows"]
    if not any(row["label"] == "Layouts" for row in rows):
        raise DemoFailure("waiting: the Settings page has no layout picker yet (its rows: %s), so nothing can be applied from Settings"
                          % [row["label"] for row in rows])
    settings.command("select Layouts")
    wait_for_page(settings, "Layouts")
    settings.command("rowtitle %s.plist" % name)
    settings.command("sheet Apply to Homescreen")
    wait_for_page(settings, "Apply %s.plist" % name)
    settings.command("rowtitle Homescreen Layout")
    settings.command("back")
    wait_for_page(settings, "Layouts")
    settings.command("baritem Save")


def wait_for_page(settings, title):
    """Runs the Settings app until the page of the title shows."""
    for _ in range(100):
        # A page on its way in shows no table yet.
        if settings.answer("table").get("title") == title:
            return
        settings.command("wait 50")
    raise DemoFailure("the Settings page \"%s\" never showed" % title)


def read_layout(path):
    try:
        with open(path, "rb") as f:
            layout = plistlib.load(f)
    except OSError as error:
        raise DemoFailure("the saved file %s cannot be read: %s" % (path, error))
    except preferences_file.UNREADABLE as error:
        raise DemoFailure("the saved file %s cannot be read: %s: %s" % (path, type(error).__name__, error))
    if not isinstance(layout, dict):
        raise DemoFailure("the saved file %s holds no layout" % path)
    return layout


def entries_of(layout, key, path):
    """The entries of the layout's list under the key, as whole points."""
    entries = layout.get(key)
    if not isinstance(entries, list):
        raise DemoFailure("the saved file %s has no \"%s\" list" % (path, key))
    try:
        points = [(entry["x"], entry["y"]) for entry in entries]
    except (TypeError, KeyError):
        raise DemoFailure("the saved file %s has an entry without \"x\" and \"y\" under \"%s\"" % (path, key))
    # An infinite or NaN coordinate is no point: int() would raise on it.
    if any(not isinstance(value, (int, float)) or not math.isfinite(value) for point in points for value in point):
        raise DemoFailure("the saved file %s has an entry whose \"x\" or \"y\" is not a finite number under \"%s\"" % (path, key))
    return [(int(x), int(y)) for x, y in points]


def extension_state(dump):
    extension = dump.get("quiltvane")
    if not extension:
        raise DemoFailure("SpringBoard runs without the Quiltvane extension")
    return extension


def wait_for_layout(springboard, name, path):
    """Runs SpringBoard until its extension holds the layout for the whole
    home screen as the saved file has it."""
    reference = "%s.plist//USER" % name
    for _ in range(100):
        extension = extension_state(springboard.dump())
        if (extension.get("references") or {}).get("CurrentLayout") == reference:
            loaded = ((extension.get("layouts") or {}).get("CurrentLayout") or {}).get("origins")
            if loaded == [[x, y] for x, y in entries_of(read_layout(path), extension["originsKey"], path)]:
                return
        springboard.command("wait 100")
    raise DemoFailure("SpringBoard never took up %s" % reference)


def misplacements(drawn, entries, pages):
    """Why the saved entries and the icons disagree, checked both ways: the
    file holds an entry for every icon drawn and no other, in the editor's
    order; every icon of a page lies at the entry of its slot; and every
    entry holds an icon on every page but the last, which takes what is
    left. No reasons when they agree."""
    reasons = []
    if len(entries) != len(drawn):
        reasons.append("the saved file holds %d entries, the application drew %d icons" % (len(entries), len(drawn)))
    reasons += ["entry %d of the saved file is %s, its icon was drawn at %s" % (index + 1, entry, icon)
                for index, (entry, icon) in enumerate(zip(entries, drawn)) if entry != icon]
    for page_number, page in enumerate(pages, 1):
        last = page_number == len(pages)
        if len(page) > len(entries) or (len(page) < len(entries) and not last):
            reasons.append("page %d holds %d icons, the layout has %d entries" % (page_number, len(page), len(entries)))
        for slot, (name, x, y) in enumerate(page[:len(entries)]):
            want = (entries[slot][0], entries[slot][1] - 20)
            if (x, y) != want:
                reasons.append("%s lies at %g,%g on page %d, entry %d says %d,%d" % (name, x, y, page_number, slot + 1, *want))
    return reasons


def pages_of(dump):
    """The icons of every home screen page holding any: (name, x, y)."""
    pages = [[(icon["name"], icon["frame"][0], icon["frame"][1]) for icon in page["icons"]] for page in dump["springboard"]["pages"]]
    while pages and not pages[-1]:
        pages.pop()
    return pages


def is_program(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def argument_problems(build, root, logs):
    """Why BUILD, ROOT or LOGS cannot be used, one reason for each that
    cannot; none when all three can. Asked before anything is touched: a
    mistyped argument must not leave the root's preferences rewritten, nor
    a folder made in a root that was never laid out, nor another build's
    root rewritten for programs that cannot run on it."""
    problems = []
    missing = [program for program in BUILD_PROGRAMS if not is_program(os.path.join(build, program))]
    if missing:
        problems.append("BUILD \"%s\" holds no %s: it must be the build folder whose programs run the demonstration (scripts/run-demo passes build/release)"
                        % (build, " and no ".join(missing)))
    if not missing:
        device = device_problem(build)
        if device:
            problems.append(device)
    if not is_program(os.path.join(root, APPLICATION)):
        problems.append("ROOT \"%s\" was never laid out: it holds no \"/%s\" (BUILD/bin/qv-install-root ROOT lays it out)" % (root, APPLICATION))
    elif not missing:
        foreign = file_not_installed_by(build, root)
        if foreign:
            problems.append("ROOT \"%s\" was laid out by another build than BUILD \"%s\": its \"/%s\" %s (BUILD/bin/qv-install-root ROOT lays it out again)"
                            % ((root, build) + foreign))
    if os.path.exists(logs) and not os.path.isdir(logs):
        problems.append("LOGS \"%s\" is not a folder" % logs)
    return problems


def installed_by(build):
    """The files BUILD's install program copies into a device root: the
    path in the root -> the file in BUILD."""
    files = {APPLICATION: os.path.join(build, BUILT_APPLICATION)}
    deliverables = os.path.join(build, BUILT_DELIVERABLES)
    for folder, _, names in os.walk(deliverables):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                files[os.path.relpath(path, deliverables)] = path
    return files


def file_not_installed_by(build, root):
    """The first file BUILD's install program lays into a device root that
    the root does not hold as BUILD's (path in the root, why); none when
    every one is BUILD's. Compared byte for byte, not by where they came
    from: a build of another kind (the release build, the sanitized test
    build) differs in every program, while two builds alike of one source
    lay out the same bytes and may share a root."""
    for device_path, built in sorted(installed_by(build).items()):
        installed = os.path.join(root, device_path)
        if not os.path.isfile(installed):
            return device_path, "is missing"
        try:
            same = os.path.isfile(built) and filecmp.cmp(built, installed, shallow=False)
        except OSError as error:
            return device_path, "cannot be compared with BUILD's: %s" % error.strerror
        if not same:
            return device_path, "is not BUILD's"
    return None


def logs_problem(logs):
    """Why the programs cannot log in LOGS, if they cannot; asked before the
    root is touched, by opening each log as the run will write it but
    without changing it: an earlier run's log for writing, and a new file
    where a log's name leads to none (in the folder, or where a symbolic
    link of that name points), which vanishes when closed. Permission bits
    alone would not tell: root writes past them, but not onto a read-only
    mount. A log's name that is no file (a FIFO, whose opening for writing
    waits for a reader, a folder, a device) is refused."""
    for name in PROGRAM_NAMES:
        path = os.path.join(logs, name + ".log")
        problem = log_problem(path)
        if problem:
            return "LOGS \"%s\" cannot take the programs' logs: %s" % (logs, problem)
    return None


def log_problem(path):
    name = os.path.basename(path)
    try:
        status = os.stat(path)
    except FileNotFoundError:
        # Nothing there, or a symbolic link to nothing, through which the
        # run makes its log where the link leads.
        target = os.path.realpath(path)
        try:
            tempfile.TemporaryFile(dir=os.path.dirname(target)).close()
        except OSError as error:
            if target == path:
                return "%s: %s" % (name, error.strerror)
            return "%s leads to %s, which cannot be made: %s" % (name, target, error.strerror)
        return None
    except OSError as error:
        return "%s: %s" % (name, error.strerror)
    if not stat.S_ISREG(status.st_mode):
        return "%s is %s, not a file" % (name, preferences_file.kind_of(status.st_mode))
    try:
        # Without waiting, should a FIFO have taken its place meanwhile.
        os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC))
    except OSError as error:
        return "%s: %s" % (name, error.strerror)
    return None


def open_log(path):
    """The log, emptied, for a program to write to. Opened without waiting
    and refused unless it is a file: its name was found to be one before
    anything was touched, but a FIFO put there since would hold the run
    without a word."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NONBLOCK | os.O_CLOEXEC, 0o666)
    mode = os.fstat(descriptor).st_mode
    if not stat.S_ISREG(mode):
        os.close(descriptor)
        raise OSError(errno.EINVAL, "it is %s, not a file" % preferences_file.kind_of(mode))
    return os.fdopen(descriptor, "w")


def device_problem(build):
    """Why BUILD's programs cannot be the device QV_DEVICE names, in their
    own words; none when they can. SpringBoard is asked, started without a
    device root so that it touches nothing: it names a device it cannot be
    before it looks for its root, and ends."""
    device = os.environ.get("QV_DEVICE")
    if not device:
        return None
    environment = {key: value for key, value in os.environ.items() if key not in ("QV_ROOT", "QV_DRIVER")}
    try:
        asked = subprocess.run([os.path.join(build, "bin/springboard")], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=environment, timeout=DEVICE_QUESTION_SECONDS, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        return "QV_DEVICE \"%s\" cannot be checked: BUILD's springboard did not end within %d s" % (device, DEVICE_QUESTION_SECONDS)
    except OSError as error:
        return "QV_DEVICE \"%s\" cannot be checked: BUILD's springboard cannot be started: %s" % (device, error.strerror)
    for line in asked.stderr.splitlines():
        said = line.partition(": ")[2]
        if said.startswith("QV_DEVICE "):
            return said
    return None


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: %s BUILD ROOT LOGS\n" % os.path.basename(sys.argv[0]))
        return 2
    # Absolute, as scripts/run-demo makes them: the programs refuse a
    # relative device root, and the application's path is taken from it.
    build, root, logs = (os.path.abspath(path) for path in sys.argv[1:4])
    problems = argument_problems(build, root, logs)
    if problems:
        for problem in problems:
            tell_failure(problem)
        return 1
    try:
        os.makedirs(logs, exist_ok=True)
    except OSError as error:
        tell_failure("LOGS \"%s\" cannot be made: %s" % (logs, error.strerror))
        return 1
    problem = logs_problem(logs)
    if problem:
        tell_failure(problem)
        return 1
    os.environ["QV_ROOT"] = root
    os.environ["QV_DRIVER"] = "stdin"
    # Unset or empty, the programs are the 4-inch phone.
    os.environ["QV_DEVICE"] = os.environ.get("QV_DEVICE") or "iphone-4"
    try:
        prepare_preferences(root)
    except DemoFailure as failure:
        tell_failure(failure)
        return 1
    programs = []

    def start(name, argv):
        # Its log was found writable before anything was touched.
        assert name in PROGRAM_NAMES
        program = Program(name, argv, logs)
        programs.append(program)
        return program

    try:
        say("Starting SpringBoard with the Quiltvane extension on %s (%s)" % (root, os.environ["QV_DEVICE"]))
        springboard = start("springboard", [os.path.join(build, "bin/springboard")])
        springboard.command("wait 300")
        before = home_screen(springboard.dump())

        application = start("quiltvane", [os.path.join(root, APPLICATION)])
        application.command("wait 300")
        if "Folder Mode" in [modal["title"] for modal in application.dump()["modalViews"]]:
            say("The application offers its folder mode: later")
            application.command("alert Later")
        name = name_to_save(application)
        drawn = draw(application)
        name = save(application, name)
        layout_path = os.path.join(root, "var/mobile/Library/Quiltvane/Layouts", name + ".plist")

        settings = start("settings", [os.path.join(build, "bin/settings")])
        apply_from_settings(settings, name)
        wait_for_layout(springboard, name, layout_path)
        dump = springboard.dump()
        after = home_screen(dump)
        # The file as it is now, after SpringBoard placed the icons by it.
        entries = entries_of(read_layout(layout_path), extension_state(dump)["originsKey"], layout_path)
        print_table(before, after, entries)

        reasons = misplacements(drawn, entries, pages_of(dump))
        if reasons:
            raise DemoFailure("the icons are not where the saved file says:\n  " + "\n  ".join(reasons))
        say("Every entry of %s holds its icon on every page, and every icon lies at its entry." % layout_path)
        say("The programs' logs are in %s." % logs)
        return 0
    except DemoFailure as failure:
        tell_failure(failure)
        say("The programs' logs are in %s." % logs)
        return 3 if str(failure).startswith("waiting:") else 1
    finally:
        for program in reversed(programs):
            program.quit()


if __name__ == "__main__":
    sys.exit(main())
