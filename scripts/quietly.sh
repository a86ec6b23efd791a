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

# check_jobs: ends the script with the reason, before it builds, unless
# QV_JOBS (the compilers a build runs at once, 3 unless set) is a number.
check_jobs() {
    if ! [[ "${QV_JOBS:-3}" =~ ^[1-9][0-9]{0,3}$ ]]; then
        echo "$(basename "$0"): QV_JOBS \"$QV_JOBS\" is not a number of jobs from 1 to 9999" >&2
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
