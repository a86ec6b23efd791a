"""The preference file of the system's domain on a device root, changed by a
script as the system's own programs change it: on a device root they would
take, through the symbolic links they follow, under the domain's lock,
written whole (the bytes made first, a temporary file beside it renamed over
it) and in the form it was read, so that a binary file holding text XML
cannot carry stays binary. A file that cannot be read, or not written back
with its values, is refused and left as it was."""

import contextlib
import fcntl
import os
import plistlib
import secrets
import stat
import string
import time
from xml.parsers.expat import ExpatError

PREFERENCES = "var/mobile/Library/Preferences/com.corvellan.Quilt-Vane.plist"
# How long another program of the device may hold the domain's lock.
LOCK_WAIT_SECONDS = 10
# The random end of the names the system's writers give their temporary
# files: "." and six letters or digits.
RANDOM_END_LENGTH = 7
# What plistlib raises on a file that is no property list: a cut XML file
# ends in an ExpatError, a cut binary one in an InvalidFileException, bad
# text in a value error; nesting deeper than Python's stack ends its reader.
UNREADABLE = (plistlib.InvalidFileException, ExpatError, ValueError, TypeError, OverflowError, RecursionError)
# What plistlib raises on values it read but cannot write: an integer beyond
# 64 bits, text XML cannot carry, keys that are no strings.
UNWRITABLE = (OverflowError, ValueError, TypeError, RecursionError)


class PreferencesFileError(Exception):
    pass


class NothingWrittenError(PreferencesFileError):
    """Refused before anything of the device root was touched: not the
    file, its folder, nor its lock."""


class DeviceRootError(NothingWrittenError):
    """QV_ROOT names no device root."""


def device_root(root):
    """The folder QV_ROOT names, followed to its canonical path; refused as
    the system's programs refuse it, since the preference file's path would
    otherwise be this machine's own /var, or one that moves with the
    working folder."""
    if not os.path.isabs(root):
        raise DeviceRootError("QV_ROOT \"%s\" is not an absolute path" % root)
    canonical = os.path.realpath(root)
    if not os.path.isdir(canonical):
        raise DeviceRootError("QV_ROOT \"%s\" is not a folder" % root)
    if os.path.dirname(canonical) == canonical:
        raise DeviceRootError("QV_ROOT \"%s\" is this machine's own root" % root)
    return canonical


def preferences_path(root):
    return os.path.join(root, PREFERENCES)


def weakly_canonical(path):
    """The path with the symbolic links followed as far as it leads to
    something that is there, and the rest as it stands: a last link that
    leads nowhere stays the entry, as the system's programs find it
    (std::filesystem::weakly_canonical)."""
    existing, rest = path, []
    while not os.path.exists(existing):
        existing, name = os.path.split(existing)
        rest.insert(0, name)
    return os.path.normpath(os.path.join(os.path.realpath(existing), *rest))


def refuse_link_to_nothing(path):
    """A preference file that is a symbolic link to no file (dangling, or a
    loop) is refused, wherever it points: the system's programs open the
    file without following a last link, so they neither read nor write
    it, and replacing the link would write what they refuse."""
    if os.path.islink(path):
        raise NothingWrittenError("%s is a symbolic link to no file (to %s), which the system's programs neither read nor write"
                                  % (path, os.readlink(path)))


def kind_of(mode):
    """What a thing of the file system that is no file is, in a word or two."""
    kinds = [(stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a device"),
             (stat.S_ISBLK, "a device")]
    return next((kind for test, kind in kinds if test(mode)), "no file")


def refuse_no_file(path):
    """A preference file that is there but is no file (a FIFO, whose
    opening waits for a writer that never comes, a folder, a device) is
    refused before anything is touched: the system's programs neither read
    nor write it."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return
    if not stat.S_ISREG(mode):
        raise NothingWrittenError("%s is %s, not a file, which the system's programs neither read nor write" % (path, kind_of(mode)))


def file_on_device(root, canonical_root):
    """The file the system's programs read and write as the domain's: links
    on its way followed, so that a preference file that is a link is written
    through, its target replaced; one that leads out of the device root, or
    to no file, is refused, as they refuse it. Named by the root as given
    when no link leads elsewhere."""
    target = weakly_canonical(preferences_path(canonical_root))
    if os.path.commonpath([target, canonical_root]) != canonical_root:
        raise PreferencesFileError("%s: a symbolic link leads outside the device root (to %s)" % (preferences_path(root), target))
    path = preferences_path(root) if target == preferences_path(canonical_root) else target
    # The links were followed as far as they lead to something: a link
    # left at the end leads nowhere.
    refuse_link_to_nothing(path)
    refuse_no_file(path)
    return path


def longest_name(folder):
    try:
        return os.pathconf(folder, "PC_NAME_MAX")
    except (OSError, ValueError):
        return 255


def name_stem(path):
    """The file's name as the names beside it carry it (the temporary files
    of its writes, its lock): shortened at a character's start where a
    temporary file's name would be longer than the folder takes, as the
    system's writers shorten it, so that the lock is theirs and their
    temporary files the same."""
    folder, name = os.path.split(path)
    encoded = os.fsencode(name)
    room = max(longest_name(folder) - 1 - RANDOM_END_LENGTH, 0)
    if len(encoded) > room:
        end = room
        while end > 0 and encoded[end] & 0xC0 == 0x80:
            end -= 1
        encoded = encoded[:end]
    return os.fsdecode(encoded)


def path_with_ending(path, ending):
    """The path beside the file with the ending added to its name; the
    name's stem where the whole would be too long, as the system names it."""
    folder, name = os.path.split(path)
    if len(os.fsencode(name + ending)) > longest_name(folder):
        name = name_stem(path)
    return os.path.join(folder, name + ending)


def make_folder_of(path):
    try:
        os.makedirs(os.path.dirname(path), exist_ok=True)
    except OSError as error:
        raise PreferencesFileError("cannot make the folder of %s: %s" % (path, error.strerror))


@contextlib.contextmanager
def domain_lock(path):
    """The lock every writer of the domain holds: an exclusive flock on
    "<file>.lock" beside it, so that no program of the device writes the
    file between this script's read and its rename."""
    try:
        descriptor = os.open(path_with_ending(path, ".lock"), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    except OSError as error:
        raise PreferencesFileError("cannot lock %s: %s" % (path, error.strerror))
    try:
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise PreferencesFileError("cannot lock %s: another program has held its lock for %d seconds"
                                               % (path, LOCK_WAIT_SECONDS))
                time.sleep(0.05)
        yield
    finally:
        # Closing lets go of the lock.
        os.close(descriptor)


def read(path):
    """The file's values and its form; none and XML, as the system starts
    the file, when there is no file."""
    try:
        # Without waiting, should a FIFO have taken the file's place since
        # it was looked at.
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return {}, plistlib.FMT_XML
    except OSError as error:
        raise PreferencesFileError("%s cannot be read: %s" % (path, error.strerror))
    try:
        with os.fdopen(descriptor, "rb") as f:
            mode = os.fstat(f.fileno()).st_mode
            if not stat.S_ISREG(mode):
                raise PreferencesFileError("%s is %s, not a file" % (path, kind_of(mode)))
            data = f.read()
    except OSError as error:
        raise PreferencesFileError("%s cannot be read: %s" % (path, error.strerror))
    try:
        values = plistlib.loads(data)
    except UNREADABLE as error:
        raise PreferencesFileError("%s is no property list plistlib can read (%s: %s)" % (path, type(error).__name__, error))
    if not isinstance(values, dict):
        raise PreferencesFileError("%s holds no dictionary of preferences" % path)
    return values, plistlib.FMT_BINARY if data.startswith(b"bplist") else plistlib.FMT_XML


def document(path, values, form):
    try:
        return plistlib.dumps(values, fmt=form)
    except UNWRITABLE as error:
        raise PreferencesFileError("%s holds a value plistlib can read but cannot write back (%s: %s)"
                                   % (path, type(error).__name__, error))


def temporary_file_beside(path, mode):
    """A new hidden file beside the path, open for writing. Named as the
    system's programs name theirs (".<name>." and six letters or digits, the
    name shortened where the folder needs it), so that one a killed script
    left is removed by the next of them to write the file."""
    folder = os.path.dirname(path)
    letters = string.ascii_letters + string.digits
    while True:
        random_end = "".join(secrets.choice(letters) for _ in range(RANDOM_END_LENGTH - 1))
        temporary = os.path.join(folder, ".%s.%s" % (name_stem(path), random_end))
        try:
            return temporary, os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, mode)
        except FileExistsError:
            continue


def file_mode(path):
    """The file's permissions, kept by the new file; for a new file those a
    plain write would give it."""
    try:
        return os.stat(path).st_mode & 0o7777
    except FileNotFoundError:
        mask = os.umask(0)
        os.umask(mask)
        return 0o666 & ~mask


def write_whole(path, data):
    """The file holds the bytes, or stays as it was."""
    temporary = None
    try:
        mode = file_mode(path)
        temporary, descriptor = temporary_file_beside(path, mode)
        with os.fdopen(descriptor, "wb") as f:
            os.fchmod(f.fileno(), mode)
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
        temporary = None
    except OSError as error:
        raise PreferencesFileError("%s cannot be written: %s" % (path, error.strerror or error))
    finally:
        if temporary is not None:
            with contextlib.suppress(OSError):
                os.unlink(temporary)


def update(root, change):
    """Reads the domain's file on the device root, has `change` change its
    values in place and writes them back. PreferencesFileError says why the
    file, left as it was, was not changed; NothingWrittenError, that the
    root is none or the file one the system refuses, before anything was
    touched."""
    canonical_root = device_root(root)
    try:
        # Where the file is, before any folder is made: a link that leads
        # out of the device root must not have one made out there.
        path = file_on_device(root, canonical_root)
        make_folder_of(path)
        with domain_lock(path):
            values, form = read(path)
            change(values)
            write_whole(path, document(path, values, form))
    except NothingWrittenError:
        raise
    except PreferencesFileError as error:
        raise PreferencesFileError("%s; it is left as it was" % error)
    return path
