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

# Whether FOLDER holds only what a configure of this source leaves before
# it writes CMakeCache.txt (stopped by Ctrl-C in its first seconds): CMake's
# own files in CMakeFiles/, and folders named as the source's folders, each
# with its CMakeFiles/ and the *.cmake files CMake writes there. A folder
# of anything else is the user's.
configure_leftovers() {
    local folder="$1" name type path
    [ -d "$folder/CMakeFiles" ] && [ ! -L "$folder/CMakeFiles" ] || return 1
    while IFS= read -r name; do
        case "$name" in
            [0-9]*.[0-9]*.[0-9]*|CMakeOutput.log|CMakeError.log|CMakeConfigureLog.yaml|CMakeScratch|CMakeTmp|pkgRedirects|cmake.check_cache) ;;
            *) return 1 ;;
        esac
    done < <(ls -A "$folder/CMakeFiles")
    while IFS=' ' read -r type path; do
        case "$type" in
            d) [ -d "$top/$path" ] || return 1 ;;
            f) [[ "$path" == *.cmake ]] && [ -d "$top/$(dirname "$path")" ] || return 1 ;;
            *) return 1 ;;
        esac
    done < <(find "$folder" -mindepth 1 -type d -name CMakeFiles -prune -o -printf '%y %P\n')
}

# The value of a setting in FOLDER's CMakeCache.txt, whatever its type;
# DEFAULT when the cache does not hold it.
cache_value() {
    local value
    value="$(sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1)"
    printf '%s\n' "${value:-$3}"
}

# ON or OFF, as CMake takes a switch's value.
switch_value() {
    case "${1^^}" in
        ON|1|TRUE|YES|Y) echo ON ;;
        *) echo OFF ;;
    esac
}

# The options with which the scripts configure a build of KIND.
kind_options() {
    case "$1" in
        release) echo "-DCMAKE_BUILD_TYPE=Release" ;;
        test) echo "-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON" ;;
        tsan) echo "-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=OFF -DQV_THREAD_SANITIZE=ON" ;;
    esac
}

# The kind of build FOLDER's cache records (once the configure OPTIONs
# given after it are set over it, as cmake sets them): release, test (with
# the address and undefined-behaviour sanitizers), tsan (with the thread
# sanitizer), or its settings when it is none of these.
build_kind() {
    local folder="$1" type sanitize thread option
    shift
    type="$(cache_value "$folder" CMAKE_BUILD_TYPE "")"
    sanitize="$(switch_value "$(cache_value "$folder" QV_SANITIZE OFF)")"
    thread="$(switch_value "$(cache_value "$folder" QV_THREAD_SANITIZE OFF)")"
    for option; do
        case "$option" in
            -DCMAKE_BUILD_TYPE=*) type="${option#*=}" ;;
            -DQV_SANITIZE=*) sanitize="$(switch_value "${option#*=}")" ;;
            -DQV_THREAD_SANITIZE=*) thread="$(switch_value "${option#*=}")" ;;
        esac
    done
    case "$type:$sanitize:$thread" in
        Release:OFF:OFF) echo release ;;
        Debug:ON:OFF) echo test ;;
        Debug:OFF:ON) echo tsan ;;
        *) echo "of CMAKE_BUILD_TYPE \"$type\", QV_SANITIZE $sanitize, QV_THREAD_SANITIZE $thread" ;;
    esac
}

# How a kind of build is named in a script's line.
kind_name() {
    case "$1" in
        release) echo "a release build" ;;
        test) echo "a test build (with the address and undefined-behaviour sanitizers)" ;;
        tsan) echo "a thread-sanitizer build" ;;
        *) echo "a build $1" ;;
    esac
}

# Why a script that configures FOLDER as a build of the WANTED kind
# refuses it, recorded as a build of another KIND; nothing when it takes
# it. A build of no kind (say one an older benchmark configured as a
# release build over a test build's sanitizers) that the script's options
# make whole is taken: nobody's build is lost. A build of another kind is
# another script's: configured again it would be lost, or turned into a
# mix of both.
another_kind_problem() {
    local folder="$1" kind="$2" wanted="$3" after
    # Unquoted: the options are words.
    after="$(build_kind "$folder" $(kind_options "$wanted"))"
    if [ "$after" != "$wanted" ]; then
        echo "is $(kind_name "$kind"), not $(kind_name "$wanted"): configured again as one, it would be neither"
    elif [ -n "$(kind_options "$kind")" ]; then
        echo "is $(kind_name "$kind"), not $(kind_name "$wanted"): configured again as one, the build it is would be lost"
    fi
}

# check_build_folder VARIABLE FOLDER [KIND]: ends the script with the
# reason, before anything is built or installed, unless FOLDER (the build
# folder, VARIABLE's when it is set) is this source's build (of the KIND
# when one is given, or of no kind that its options make one: the script
# configures it as one), what a configure of it left before it wrote its
# cache, an empty folder or one that can be made. Anything else is a
# mistake of the variable: cmake would stop with words of its own on a
# file or another source's build, write its files among those of a folder
# of the user's (a ninja file of theirs would even be run), or turn a
# build of another kind into a mix of both, or lose it.
check_build_folder() {
    local variable="$1" folder="$2" wanted="${3:-}" why source kind
    why="$(folder_problem "$folder")"
    if [ -z "$why" ] && [ -d "$folder" ]; then
        if [ -f "$folder/CMakeCache.txt" ]; then
            source="$(cache_value "$folder" CMAKE_HOME_DIRECTORY "")"
            kind="$(build_kind "$folder")"
            if ! [ "$source" -ef "$top" ]; then
                why="is the build of another source folder (${source:-none named}), not of $top"
            elif [ -n "$wanted" ] && [ "$kind" != "$wanted" ]; then
                why="$(another_kind_problem "$folder" "$kind" "$wanted")"
            fi
        elif [ -n "$(ls -A "$folder")" ] && ! configure_leftovers "$folder"; then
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

# Whether the build folder's build.ninja was written whole: CMake ends it
# with the line that makes "all" the default.
build_files_whole() {
    [ "$(tail -n 1 "$build/build.ninja" 2>/dev/null)" = "default all" ]
}

# Why FOLDER cannot take a file of 4 MiB (more than the largest file a
# configure of this source writes), in the system's words ("No space left
# on device"); nothing when it can.
write_problem() {
    local probe="$1/.qv-write-probe" said
    said="$({ head -c 4194304 /dev/zero >"$probe"; } 2>&1)" || true
    rm -f "$probe"
    [ -z "$said" ] || printf '%s\n' "${said##*: }"
}

# configure_build OPTION...: configures the build folder $build with the
# OPTIONs, quietly as a step. cmake ends with status 0 when a file it
# writes cannot be written (a disc that fills as it writes), its build
# files cut short or not written at all: a configure after which a write
# there fails, or that wrote no build.ninja, ends the script with the
# system's words for it rather than with ninja's about a build.ninja it
# cannot load. What a first configure of the folder left so is removed,
# so that the folder is as new once it can be written.
configure_build() {
    local first=yes why
    [ ! -f "$build/CMakeCache.txt" ] || first=
    quietly cmake -S "$top" -B "$build" -G Ninja "$@"
    why="$(write_problem "$build")"
    if [ -n "$why" ]; then
        echo "$(basename "$0"): configuring the build in $build stopped short, though cmake ended with status 0: a write there fails with \"$why\"; run this again once it does not" >&2
    elif [ ! -f "$build/build.ninja" ]; then
        echo "$(basename "$0"): configuring the build in $build wrote no build.ninja, though cmake ended with status 0" >&2
    else
        return 0
    fi
    [ -z "$first" ] || find "$build" -mindepth 1 -delete
    exit 1
}

# configure_unfinished OPTION...: configures the build folder $build when
# its configuration never finished (its build.ninja is not there whole: it
# is new, or a configure was stopped or failed), quietly as a step. A
# folder whose cache was written is configured again as that cache says,
# so that the kind of build it is stays; a new one with the OPTIONs.
configure_unfinished() {
    ! build_files_whole || return 0
    [ ! -f "$build/CMakeCache.txt" ] || set --
    echo "$(basename "$0"): configuring the build in $build" >&2
    configure_build "$@"
}

# lock_build_folder VARIABLE [KIND]: holds the build folder $build (made
# when it is not there) until unlock_build_folder, or for as long as the
# script and what it execs run: two scripts building in one folder at once
# build over each other (one links what the other half wrote), and
# run-demo, which holds it for its whole run, removes its device root
# there. A script that finds it held waits for it, saying so in one line:
# the other's build or run ends by itself, and however long a build takes
# is no mistake of this one's; Ctrl-C ends the wait with nothing done. The
# folder is checked again once it is this script's (the other may have
# configured it meanwhile). The lock is the folder's own (flock), so
# nothing is written.
lock_build_folder() {
    mkdir -p "$build"
    exec {build_lock}<"$build"
    flock -n "$build_lock" && return 0
    echo "$(basename "$0"): the build folder \"$build\" is in use by another script that builds there; waiting until it is done (or give this one a build folder of its own: $1)" >&2
    flock "$build_lock"
    check_build_folder "$1" "$build" "${2:-}"
}

# unlock_build_folder: lets go of the build folder, once what the script
# builds and lays out from it is done.
unlock_build_folder() {
    exec {build_lock}<&-
}

# build_benchmark TARGET...: for a benchmark, configures its release build
# (QV_BENCH_BUILD, or build/release) and builds the TARGETs in it, with
# QV_JOBS compilers at once (3 unless set), holding the folder while it
# builds; a mistake of either variable ends it first, before anything is
# built.
build_benchmark() {
    check_jobs
    check_build_folder QV_BENCH_BUILD "$build" release
    lock_build_folder QV_BENCH_BUILD release
    configure_build $(kind_options release)
    quietly cmake --build "$build" -j "${QV_JOBS:-3}" --target "$@"
    unlock_build_folder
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

# check_root_of_build NAME ROOT: ends the script with status 2 and one line,
# before anything is built, when the device root ROOT (which NAME names)
# was laid out by another build than $build: its application, or a
# deliverable the build lays out, is not byte for byte the build's as it
# stands. Laid out again, it would lose that build's programs without a
# word, while that build's programs are the ones to run on it. A root never
# laid out (no application) is any build's to lay out, and one inside the
# build folder (its device-root, demo-root) is the build's own, whatever
# built the build since.
check_root_of_build() {
    local name="$1" root="$2" application="Applications/Quilt Vane.app/Quilt Vane" file built
    [ -e "$root/$application" ] || return 0
    case "$(realpath -m "$root")/" in "$(realpath -m "$build")"/*) return 0 ;; esac
    local files=("$application")
    if [ -d "$build/deliverables" ]; then
        while IFS= read -r -d '' file; do
            files+=("$file")
        done < <(cd "$build/deliverables" && find . -type f -printf '%P\0' | sort -z)
    fi
    for file in "${files[@]}"; do
        built="$build/deliverables/$file"
        [ "$file" != "$application" ] || built="$build/bin/Quilt Vane"
        if ! cmp -s "$built" "$root/$file"; then
            echo "$(basename "$0"): $name \"$root\" was laid out by another build than \"$build\" (its \"/$file\" is not that build's): run that build's programs on it, or unset $name for a root of $(basename "$0")'s own" >&2
            exit 2
        fi
    done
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
