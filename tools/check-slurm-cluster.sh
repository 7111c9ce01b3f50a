#!/bin/bash
# check-slurm-cluster.sh
# The Slurm test cluster of tools/with-slurm-cluster.sh runs job arrays: every task runs once
# with its own SLURM_ARRAY_TASK_ID; a task cancelled while it runs ends CANCELLED, its processes
# with it, while the other tasks complete; a second cluster runs beside the first without
# touching it. Whatever ends the wrapper (its command's success or failure, SIGKILL), no daemon
# and no job of its cluster is left.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
export CHECK_T0=${CHECK_T0:-$(date +%s%N)}
step() { printf '%6.1f s  %s\n' "$((($(date +%s%N) - CHECK_T0) / 1000000))e-3" "$*"; }

. "$tools/pid-start-time.sh"

# Fails when a process listed in FILE ("name pid start" lines) still runs.
none_running() {
  local name pid start
  [ -s "$1" ] || fail "no processes listed in $1"
  while read -r name pid start; do
    [ "$(start_time "$pid" || true)" != "$start" ] || fail "$name (pid $pid) still runs"
  done <"$1"
}

wait_for_file() {  # wait_for_file FILE WHAT
  local deadline=$((SECONDS + 60))
  until [ -e "$1" ]; do
    [ $SECONDS -lt $deadline ] || { squeue || true; fail "$2: nothing after 60 s"; }
    sleep 0.1
  done
}

# Waits until array job ID has left the queue (squeue -j fails once the controller has
# forgotten the job; listing all jobs does not).
wait_job() {
  local deadline=$((SECONDS + 60))
  while squeue -h -o %F | grep -qx "$1"; do
    [ $SECONDS -lt $deadline ] || { squeue; fail "job $1 still queued after 60 s"; }
    sleep 0.2
  done
}

# "TASK STATE EXITCODE" for every task of array job ID, from the controller's records.
task_states() {
  scontrol show job "$1" -o |
    sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*ExitCode=\([0-9:]*\) .*/\1 \2 \3/p' | sort -n
}

# submit OUT ARRAY [HOLD]: an array job whose every task writes its index into OUT/task.INDEX;
# task HOLD first runs a sleep until cancelled, and lists the two processes in OUT/held.
submit() {
  mkdir -p "$1"
  cat >"$1/job.sh" <<'EOF'
#!/bin/bash
if [ "$SLURM_ARRAY_TASK_ID" = "$HOLD" ]; then
  sleep 300 &
  printf 'job %s %s\nsleep %s %s\n' $$ "$(cut -d' ' -f22 /proc/$$/stat)" $! "$(cut -d' ' -f22 /proc/$!/stat)" >"$1/held.tmp"
  mv "$1/held.tmp" "$1/held"
  wait
fi
echo "$SLURM_ARRAY_TASK_ID" >"$1/task.$SLURM_ARRAY_TASK_ID"
EOF
  HOLD=${3:-none} sbatch --parsable --array="$2" --output="$1/slurm-%a.log" "$1/job.sh" "$1"
}

# In the first cluster.
first() {
  local scratch=$1 id t
  cp "$QUENZARY_SLURM_CLUSTER/pids" "$scratch/pids-first"
  step "first cluster up"

  id=$(submit "$scratch/array" 0-3)
  wait_job "$id"
  step "4-task array done"
  for t in 0 1 2 3; do
    [ "$(cat "$scratch/array/task.$t" 2>/dev/null)" = "$t" ] || fail "array task $t wrote no file of its own"
  done
  [ "$(task_states "$id")" = "$(printf '%s COMPLETED 0:0\n' 0 1 2 3)" ] || fail "array tasks: $(task_states "$id")"

  id=$(submit "$scratch/cancel" 0-3 2)
  wait_for_file "$scratch/cancel/held" "task 2 of the array to cancel"
  scancel "${id}_2"
  wait_job "$id"
  step "4-task array with task 2 cancelled done"
  for t in 0 1 3; do [ -f "$scratch/cancel/task.$t" ] || fail "task $t did not complete"; done
  [ ! -f "$scratch/cancel/task.2" ] || fail "the cancelled task ran to its end"
  [ "$(task_states "$id" | sed 's/^2 CANCELLED .*/2 CANCELLED/')" = \
    "$(printf '0 COMPLETED 0:0\n1 COMPLETED 0:0\n2 CANCELLED\n3 COMPLETED 0:0\n')" ] ||
    fail "after scancel of task 2: $(task_states "$id")"
  none_running "$scratch/cancel/held"

  local status=0
  "$tools/with-slurm-cluster.sh" "$0" --second "$scratch" "$SLURM_CONF" || status=$?
  step "second cluster stopped"
  [ $status -eq 7 ] || fail "the second cluster's command ended with $status, not its own 7"
  none_running "$scratch/pids-second"
  [ -z "$(squeue -h -o %i)" ] || fail "jobs of the second cluster appear in the first"
  [ "$(sinfo -h -N -o %t)" = idle ] || fail "the first cluster's node is $(sinfo -h -N -o %t) after the second stopped"
}

# In a second cluster, beside the first: its own configuration and jobs. Ends with status 7,
# which its wrapper must return.
second() {
  local scratch=$1 first_conf=$2 id
  cp "$QUENZARY_SLURM_CLUSTER/pids" "$scratch/pids-second"
  [ "$SLURM_CONF" != "$first_conf" ] || fail "the second cluster uses the first one's configuration"
  id=$(submit "$scratch/second" 0)
  wait_job "$id"
  [ "$(cat "$scratch/second/task.0" 2>/dev/null)" = 0 ] || fail "the second cluster's job did not run"
  exit 7
}

# In a third cluster, whose wrapper is killed while a job runs.
third() {
  local scratch=$1
  cp "$QUENZARY_SLURM_CLUSTER/pids" "$scratch/pids-third"
  submit "$scratch/third" 0 0 >/dev/null
  wait_for_file "$scratch/third/held" "the third cluster's job"
  echo "$$ $QUENZARY_SLURM_CLUSTER" >"$scratch/third.tmp"
  mv "$scratch/third.tmp" "$scratch/third-ready"
  exec sleep 300
}

case ${1:-} in
  --second) second "$2" "$3" ;;
  --third) third "$2" ;;
  --first) first "$2"; exit ;;
esac

scratch=$(mktemp -d)
wrapper=
trap '[ -z "$wrapper" ] || kill -TERM "$wrapper" 2>/dev/null || true; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

"$tools/with-slurm-cluster.sh" "$0" --first "$scratch" || fail "the jobs on the first cluster failed"
none_running "$scratch/pids-first"
step "first cluster stopped"

"$tools/with-slurm-cluster.sh" "$0" --third "$scratch" &
wrapper=$!
disown "$wrapper"  # its death by SIGKILL is the point, not news
wait_for_file "$scratch/third-ready" "the third cluster"
read -r command cluster <"$scratch/third-ready"
kill -KILL "$wrapper"
wrapper=
kill -TERM "$command"
step "third cluster's wrapper killed while a job runs"
deadline=$((SECONDS + 30))
until (none_running "$scratch/pids-third" && none_running "$scratch/third/held") 2>/dev/null && [ ! -e "$cluster" ]; do
  if [ $SECONDS -ge $deadline ]; then
    left=$( (none_running "$scratch/pids-third"; none_running "$scratch/third/held") 2>&1 || true)
    left=${left#FAIL: }
    "$tools/slurm-cluster.sh" stop "$cluster" || true  # leave nothing behind all the same
    rm -rf "$cluster"
    fail "30 s after its wrapper was killed: ${left:-$cluster still there}"
  fi
  sleep 0.2
done
step "third cluster stopped by its guard, its job cancelled"
