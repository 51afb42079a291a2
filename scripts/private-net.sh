# Sourced by the test scripts. Runs a command in a private network namespace in which only
# the loopback interface exists and is up, so nothing a test starts (device discovery
# broadcasts on every adapter, emulated network cameras) can reach another machine.
# Where the namespace cannot be made (unshare -n needs root), says so in one line and
# runs the command as it is.

# run_private_net TAG COMMAND [ARGS...]
run_private_net() {
    local tag=$1
    shift
    if command -v unshare >/dev/null && command -v ip >/dev/null \
        && unshare -n true 2>/dev/null; then
        echo "$tag: tests run in a private network namespace (loopback only)"
        unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
    else
        echo "$tag: unshare -n is not allowed here; tests run WITHOUT the network guard"
        "$@"
    fi
}
