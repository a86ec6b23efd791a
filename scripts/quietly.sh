# What the scripts that build before they run share; sourced by them.

# quietly COMMAND...: runs a step of a script without its chatter; when the
# step fails, everything it printed is shown, then the script exits with
# the step's status.
quietly() {
    local output status=0
    output="$("$@" 2>&1)" || status=$?
    if [ "$status" -ne 0 ]; then
        printf '%s\n' "$output" >&2
        echo "$(basename "$0"): failed ($status): $*" >&2
        exit "$status"
    fi
}

# check_jobs [VARIABLE [DEFAULT]]: ends the script with the reason, before
# it builds, unless the variable (QV_JOBS, the compilers a build runs at
# once, 3 unless set) is a number of jobs.
check_jobs() {
    local variable="${1:-QV_JOBS}" default="${2:-3}"
    local value="${!variable:-$default}"
    if ! [[ "$value" =~ ^[1-9][0-9]{0,3}$ ]]; then
        echo "$(basename "$0"): $variable \"$value\" is not a number of jobs from 1 to 9999" >&2
        exit 2
    fi
}

# The nearest folder on the way to PATH that is there (PATH itself when it
# is), or the first thing on the way that is there and is no folder.
nearest_existing() {
    local path="$1"
    while [ ! -e "$path" ] && [ ! -L "$path" ]; do
        path="$(dirname "$path")"
    done
    printf '%s\n' "$path"
}

# Why PATH cannot be made a folder, or nothing when it is one or can be.
folder_problem() {
    local path="$1" existing
    existing="$(nearest_existing "$path")"
    if [ "$existing" = "$path" ]; then
        [ -d "$path" ] || echo "is not a folder"
    elif [ ! -d "$existing" ]; then
        echo "cannot be made: \"$existing\" is not a folder"
    fi
}

# check_build_folder VARIABLE FOLDER: ends the script with the reason,
# before anything is built or installed, unless FOLDER (the build folder,
# VARIABLE's when it is set) is this source's build, an empty folder or one
# that can be made. Anything else is a mistake of the variable: cmake
# would stop with words of its own on a file or another source's build,
# and write its files among those of a folder of the user's (a ninja file
# of theirs would even be run).
check_build_folder() {
    local variable="$1" folder="$2" why source
    why="$(folder_problem "$folder")"
    if [ -z "$why" ] && [ -d "$folder" ]; then
        if [ -f "$folder/CMakeCache.txt" ]; then
            source="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$folder/CMakeCache.txt")"
            [ "$source" -ef "$top" ] || why="is the build of another source folder (${source:-none named}), not of $top"
        elif [ -n "$(ls -A "$folder")" ]; then
            why="holds files of its own and is no build: the build's files would go among them"
        fi
    fi
    if [ -n "$why" ]; then
        if [ -n "${!variable:-}" ]; then
            echo "$(basename "$0"): $variable \"$folder\" $why" >&2
        else
            echo "$(basename "$0"): the build folder \"$folder\" $why" >&2
        fi
        exit 2
    fi
}

# check_root NAME FOLDER: ends the script with the reason, before anything
# is built, unless FOLDER (the device root NAME says) is a folder, or can
# be made one, other than this machine's own "/", which the programs
# refuse.
check_root() {
    local name="$1" folder="$2" why
    why="$(folder_problem "$folder")"
    if [ -z "$why" ] && [ "$folder" -ef / ]; then
        why="is this machine's own root"
    fi
    if [ -n "$why" ]; then
        echo "$(basename "$0"): $name \"$folder\" $why" >&2
        exit 2
    fi
}

# refuse_unknown_device PROGRAM: when QV_DEVICE names a device the
# simulated device's programs cannot be, ends the script with status 2 and
# the program's own reason, before the device root is touched. The program
# is asked without a device root, so that it touches nothing: it names a
# device it cannot be before it looks for its root, and ends.
refuse_unknown_device() {
    [ -n "${QV_DEVICE:-}" ] || return 0
    local said
    said="$(env -u QV_ROOT -u QV_DRIVER "$1" </dev/null 2>&1 >/dev/null | grep -m 1 ': QV_DEVICE "')" || true
    if [ -n "$said" ]; then
        echo "$(basename "$0"): ${said#*: }" >&2
        exit 2
    fi
}
