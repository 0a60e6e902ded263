# What x-session and gnome-session share, sourced by both: the protocol around a session's supervisor
# (`start` prints the environment, `-- COMMAND` runs a command inside, `stop DIR` ends it) and the
# supervisor's own teardown. The supervisor runs in a session (setsid) of its own, and so does every
# process it starts; teardown ends exactly those processes, by their ids, whatever they were reparented
# to, so nothing is left running.
#
# The sourcing script sets, before calling these:
#   label          its name, for messages and the session folder's name (qv-<label>.XXXXXX)
#   options        (array) its options, handed on to its supervise half
#   start_seconds  how long `start` waits for the supervisor's env (default 10)
#   stop_seconds   how long `stop` waits for the folder to go (default 10)
#   short_folder   1 if the folder holds sockets: a long TMPDIR is passed over for /tmp
# The supervise half sets `dir`, calls supervisor_begin first, writes "$dir/env" once ready, and ends
# with teardown.

die() {
    echo "$label: $*" >&2
    exit 125
}

# Reads the mode from the first argument: `start`, `supervise` (the background half of start) or
# `stop DIR`, which it carries out; anything else is `run`. The caller then shifts `mode_words` words.
read_mode() {
    mode=run
    mode_words=0
    case "${1:-}" in
        start | supervise) mode=$1 mode_words=1 ;;
        stop)
            [ $# -eq 2 ] || die "usage: $label stop DIR"
            stop_session "$2"
            ;;
    esac
}

# `stop DIR`: asks the supervisor to end the session; exits.
stop_session() {
    local dir=$1 pid
    [ -f "$dir/supervisor.pid" ] || die "$dir is not a running session"
    pid=$(cat "$dir/supervisor.pid")
    kill -TERM "$pid" 2>/dev/null || true
    # The supervisor removes the folder as its last step (its own exit may go unreaped).
    for _ in $(seq $((${stop_seconds:-10} * 20))); do
        [ -d "$dir" ] || exit 0
        sleep 0.05
    done
    echo "$label: the session in $dir did not stop in ${stop_seconds:-10} s" >&2
    rm -rf "$dir"
    exit 1
}

# Hands the session to a background supervisor in a session of its own and waits for its env; prints
# the session folder.
start_session() { # $1: owner pid
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/qv-$label.XXXXXX")
    # A socket's address holds 108 bytes.
    if [ "${short_folder:-0}" = 1 ] && [ ${#dir} -gt 60 ]; then
        rm -rf "$dir"
        dir=$(mktemp -d "/tmp/qv-$label.XXXXXX")
    fi
    setsid "$0" supervise "${options[@]}" --owner "$1" --dir "$dir" </dev/null >"$dir/log" 2>&1 &
    for _ in $(seq $((${start_seconds:-10} * 20))); do
        if [ -f "$dir/env" ]; then
            echo "$dir"
            return 0
        fi
        if [ -f "$dir/failed" ]; then
            cat "$dir/log" >&2
            rm -rf "$dir"
            return 1
        fi
        sleep 0.05
    done
    echo "$label: not ready after ${start_seconds:-10} s" >&2
    cat "$dir/log" >&2
    "$0" stop "$dir" || true
    return 1
}

# `start`: prints the new session's environment; exits.
start_and_print() { # $1: owner pid
    local dir
    dir=$(start_session "$1") || die "the session did not start"
    cat "$dir/env"
    exit 0
}

# `-- COMMAND`: runs the command inside a new session, stops the session after it; exits with the
# command's status.
run_in_session() { # command...
    [ $# -gt 0 ] || die "nothing to run ($label [OPTIONS] -- COMMAND)"
    dir=$(start_session $$) || die "the session did not start"
    trap '"$0" stop "$dir"' EXIT
    child=
    stop_child() { [ -n "$child" ] && kill -TERM "$child" 2>/dev/null; }
    trap 'stop_child; exit 129' HUP
    trap 'stop_child; exit 130' INT
    trap 'stop_child; exit 143' TERM
    set +e
    (
        set -a
        # shellcheck disable=SC1091
        . "$dir/env"
        set +a
        exec "$@"
    ) &
    child=$!
    wait $child
    exit $?
}

# The supervisor's first steps: its pid for `stop`, and TERM, INT and HUP asking it to stop.
supervisor_begin() {
    [ -n "${dir:-}" ] || die "supervise needs --dir"
    echo $$ >"$dir/supervisor.pid"
    stop_requested=0
    trap 'stop_requested=1' TERM INT HUP
    session=$(ps -o sid= -p $$ | tr -d ' ')
}

# Every live process of this session but the supervisor itself and the commands listing them (zombies
# are left to whoever reaps them).
session_pids() {
    local lister=$BASHPID # this function's own subshell; a pipeline's words expand in its children
    ps -eo pid=,sid=,ppid=,stat= | awk -v sid="$session" -v self=$$ -v lister="$lister" \
        '$2 == sid && $1 != self && $1 != lister && $3 != lister && $4 !~ /^Z/ { print $1 }'
}

teardown() {
    trap '' TERM INT HUP
    local pids
    pids=$(session_pids)
    [ -n "$pids" ] && kill -TERM $pids 2>/dev/null
    for _ in $(seq 40); do
        pids=$(session_pids)
        [ -z "$pids" ] && break
        sleep 0.05
    done
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}

# Ends a start that went wrong, with the reason in the log `start` shows.
fail() {
    echo "$label: $*"
    touch "$dir/failed"
    teardown
    exit 1
}

check_stop() { [ $stop_requested = 0 ] || fail "stopped while starting"; }
