#!/bin/bash
# tools/with-slurm-cluster.sh COMMAND [ARGS...]
# Runs COMMAND against a Slurm test cluster of its own: starts one (tools/slurm-cluster.sh) in a
# scratch directory, runs COMMAND with the cluster's environment (SLURM_CONF for sbatch, squeue,
# scancel, scontrol and sinfo; QUENZARY_SLURM_CLUSTER names the directory, whose "pids" file lists
# the daemons), then stops the cluster and removes the directory whatever the outcome.
# Exit status: the command's; 128+N when signal N stopped the wrapper; 1 when the cluster did not
# start or did not stop cleanly.
#
# Teardown: on exit, SIGINT and SIGTERM the wrapper sends SIGTERM to the command's process group,
# waits for the command and stops the cluster. A wrapper killed outright (SIGKILL, as a test
# driver's time-out does) cannot clean up, so a guard started first, in a session of its own,
# holds the read end of a pipe whose only writer is this wrapper: when the wrapper ends in any
# way the pipe closes and the guard stops the cluster and removes the directory.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
tools=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/slurm-cluster.XXXXXX") || exit 1
status=0 child=

finish() {
  trap - EXIT INT TERM
  if [ -n "$child" ]; then
    kill -TERM -- "-$child" 2>/dev/null  # the command and whatever it started
    wait "$child" 2>/dev/null
  fi
  "$tools/slurm-cluster.sh" stop "$dir" || { [ $status -ne 0 ] || status=1; }
  rm -rf "$dir"
  exit $status
}
trap finish EXIT
trap 'status=130; finish' INT
trap 'status=143; finish' TERM

exec {guard}> >(exec setsid -f "$tools/slurm-cluster.sh" watch "$dir" --remove >/dev/null 2>&1)
"$tools/slurm-cluster.sh" start "$dir" {guard}>&- || { status=1; exit; }
# In the background so that a signal to the wrapper is handled at once; stdin stays the caller's.
# In a session of its own (setsid execs in place: a background subshell leads no process group),
# so that the wrapper's teardown ends the command's own children too, a sweep following a job say.
(. "$dir/env" && exec setsid "$@") <&0 {guard}>&- &
child=$!
wait "$child"
status=$?
child=
exit $status
