# Reads what the SpringBoard host writes (its answers and its log, in one
# stream, in the order they were written) and prints it for a person: each
# answer after the log lines of its command, as "> COMMAND: ok" or
# "> COMMAND: error: WHY", a dump as the device and its home screen page by
# page. A line that is no answer (a log line, whatever an extension prints)
# is printed as it is; so is an answer that is not as the host writes them,
# which is said on the standard error, and the status is then 1.
import contextlib
import io
import json
import sys

ANSWER_START = '{"ok":'


def frame(values):
    return "(%g, %g, %g, %g)" % tuple(values)


def show_list(title, entry):
    print("  %s  %s %s%s" % (title, entry["class"], frame(entry["frame"]), "  hidden" if entry["hidden"] else ""))
    for icon in entry["icons"]:
        alpha = "" if icon["alpha"] == 1 else "  alpha %g" % icon["alpha"]
        print("      %-16s %-12s %s%s" % (icon["name"], icon["kind"], frame(icon["frame"]), alpha))
    for view in entry["views"]:
        print("      [%s] %s  alpha %g" % (view["class"], frame(view["frame"]), view["alpha"]))


def show_dump(dump):
    screen = dump.get("screen", [0, 0, 0, 0])
    print("  device %s, screen %g x %g points (scale %g)" % (dump.get("device"), screen[2], screen[3], dump.get("scale", 1)))
    board = dump.get("springboard")
    if board is None:
        return
    if "pages" not in board:
        print("  SpringBoard has no home screen")
        return
    print("  orientation %s, editing %s, locked %s, page %s, held %s, last launched %s, open folder %s" % (
        board["orientation"], board["editing"], board["locked"], board["currentPage"], board["grabbedIcon"],
        board["lastLaunchedApplication"], board["openFolder"]["name"] if board["openFolder"] else None))
    print("  capacity", ", ".join("%s %d" % item for item in board["capacity"].items()))
    for index, page in enumerate(board["pages"]):
        show_list("Page %d" % index, page)
    if board["dock"]:
        show_list("Dock", board["dock"])
    for folder in board["folders"]:
        for index, page in enumerate(folder["pages"]):
            show_list("%s, page %d" % (folder["name"], index), page)


def show_answer(answer):
    command = answer.get("command", "")
    if not answer.get("ok"):
        print("> %s: error: %s" % (command, answer.get("error")))
        return
    members = {key: value for key, value in answer.items() if key not in ("ok", "command", "dump")}
    print("> %s: ok%s" % (command, " " + json.dumps(members) if members else ""))
    if "dump" in answer:
        show_dump(answer["dump"])


def answer_in(line):
    """The answer the line ends with, and the text before it; or None."""
    start = line.find(ANSWER_START)
    while start >= 0:
        try:
            answer = json.loads(line[start:])
        except (ValueError, RecursionError):  # no JSON, or nested beyond Python's stack
            answer = None
        if isinstance(answer, dict) and "command" in answer:
            return line[:start], answer
        start = line.find(ANSWER_START, start + 1)
    return None


def shown(answer):
    """The answer as a person reads it, whole; an answer that is not as the
    host writes them (a dump without the fields it always has) raises."""
    text = io.StringIO()
    with contextlib.redirect_stdout(text):
        show_answer(answer)
    return text.getvalue()


def main():
    unreadable = 0
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        found = answer_in(line)
        if found is None:
            print(line)
            continue
        # Text an extension printed without ending its line sits before the
        # answer.
        before, answer = found
        try:
            text = shown(answer)
        except (KeyError, IndexError, TypeError, ValueError, AttributeError) as error:
            # Shown as it came, so that nothing is lost, and said once.
            unreadable += 1
            print(line, flush=True)
            sys.stderr.write("springboard-answers: the answer to \"%s\" is not as the host writes them (%s: %s); it is shown as it came\n"
                             % (answer.get("command"), type(error).__name__, error))
            sys.stderr.flush()
            continue
        if before:
            print(before)
        sys.stdout.write(text)
        sys.stdout.flush()
    return 1 if unreadable else 0


sys.exit(main())
