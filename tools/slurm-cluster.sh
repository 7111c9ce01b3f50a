#!/bin/bash
# A real single-node Slurm cluster in a scratch directory, for tests.
#
#   tools/slurm-cluster.sh start DIR    start munged, slurmctld and slurmd; wait until the node is idle
#   tools/slurm-cluster.sh status DIR   the daemons, the node and the queue; exit 0 when all is up
#   tools/slurm-cluster.sh stop DIR     cancel the jobs, stop exactly the daemons start recorded
#   tools/slurm-cluster.sh watch DIR [--remove]
#                                       stop the cluster (and remove DIR) once standard input
#                                       reaches end of file: a guard for a caller killed outright
#
# Everything lives in DIR: a munge key and socket of its own, slurm.conf, state, spool, logs, and
# ports picked free at start, so clusters in two directories run side by side and nothing of the
# machine's own Slurm or munge set-up (/etc, /run, ports 6817/6818) is read or written. Debian's
# slurmctld, slurmd, slurm-client and munge are installed when missing (with sudo unless root).
# The daemons run as the calling user (root on the test machines); a cluster started by another
# user runs that user's jobs only.
#
# Using the cluster (tools/with-slurm-cluster.sh COMMAND... does all of this around a command):
#   tools/slurm-cluster.sh start "$dir"      # extra slurm.conf lines may follow: MaxArraySize=5
#   . "$dir/env"                             # SLURM_CONF: all sbatch, squeue, scancel, scontrol need
#   id=$(sbatch --parsable --array=0-99%8 --output="$out/slurm-%A_%a.out" job.sh)
#   squeue -h -o %F | grep -qx "$id"         # true while a task of the array is pending or running
#   squeue -h -j "$id" -r -o '%K %T'         # one line per pending or running task: index, state
#   scontrol show job "$id" -o               # one line per task: ArrayTaskId= JobState= ExitCode=
#   scancel "${id}_3"                        # one task; scancel "$id" the whole array
#   tools/slurm-cluster.sh stop "$dir"
# - Clients find the cluster through SLURM_CONF alone; the munge socket is named in slurm.conf
#   (AuthInfo). The env file also unsets inherited SLURM_*, SBATCH_*, SQUEUE_* ... variables,
#   which change what the clients do and print. A job inherits the submitter's environment and
#   working directory; a task sees SLURM_ARRAY_JOB_ID and SLURM_ARRAY_TASK_ID.
# - Waiting: poll squeue (every 0.2 s here). sbatch --wait polls at growing intervals: on an
#   array of four 1 s tasks done after 2.5 s it returned after 10.4 s.
# - Task states without accounting (there is no sacct): squeue for pending and running tasks;
#   scontrol show job for ended ones (COMPLETED, FAILED with ExitCode=STATUS:0, CANCELLED with
#   ExitCode=0:15, TIMEOUT, NODE_FAIL ...), but only for MinJobAge (300 s) after they ended; after
#   that "squeue -j ID" and "scontrol show job ID" fail with "Invalid job id". Anything that must
#   last (which cases are done) has to be recorded by the tasks themselves.
# - A rejected submission: sbatch exits 1 and says why on stderr, e.g. "sbatch: error: Batch job
#   submission failed: Invalid partition name specified" (--partition=nope), and an array beyond
#   MaxArraySize (1001 by default, as on most clusters) is refused as an invalid job array.
# - scancel: the task gets SIGTERM, then SIGKILL KillWait (2 s here, 30 s by default) later.
# - Timings on the 2-core test machine: start 1-1.5 s (up to 4 s when the machine is busy). The
#   controller starts no job in its first 2-3 s, so a job submitted right after start begins
#   about 2.5 s later (waiting longer in start would gain nothing); later jobs start within
#   0.5 s, and a pending task as soon as another ends (Epilog below). A 4-task array of short
#   tasks then takes about 1 s; scancel takes effect within 0.5 s; stop takes about 1 s.
set -euo pipefail

daemons="munged slurmctld slurmd"
die() { echo "slurm-cluster: $*" >&2; exit 1; }
say() { echo "slurm-cluster: $*" >&2; }

usage() {
  echo "usage:" >&2
  sed -n '4,9p' "$0" | sed 's/^#  *tools/  tools/; s/^#//' >&2
  exit 2
}

install_packages() {
  local packages=(slurmctld slurmd slurm-client munge) installed missing=() p
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '$4 == "installed" { print $1 }') || true
  for p in "${packages[@]}"; do
    grep -qx "$p" <<<"$installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -qq)
  # The package lists may be missing or stale on a fresh machine: update once and try again.
  if ! "${apt[@]}" install --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
    "${apt[@]}" update
    "${apt[@]}" install --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

. "$(dirname "$0")/pid-start-time.sh"
alive() { [ "$(start_time "$2" || true)" = "$3" ]; }   # alive NAME PID START

# The recorded daemons of DIR, one "name pid start" line each.
recorded() { [ -f "$dir/pids" ] && cat "$dir/pids" || true; }

# Two ports in a row that nothing listens on (per /proc/net/tcp*, ports in hex), above the
# well-known ones and below the ephemeral range. Another cluster may take them between this
# check and our bind: start then sees the daemon die with "Address already in use" and tries
# other ports.
free_ports() {
  local listening p tries=0
  listening=$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '$4 == "0A" { split($2, a, ":"); print a[2] }' | sort -u) || true
  while :; do
    p=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
    if ! grep -qx -e "$(printf %04X $p)" -e "$(printf %04X $((p + 1)))" <<<"$listening"; then
      echo "$p $((p + 1))"
      return
    fi
    tries=$((tries + 1))
    [ $tries -lt 100 ] || return 1
  done
}

write_conf() {  # write_conf CTLD_PORT SLURMD_PORT
  local cpus memory
  cpus=$(nproc)
  memory=$(slurmd -C | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p')
  [ -n "$memory" ] || die "slurmd -C gave no RealMemory"
  cat >"$dir/slurm.conf" <<EOF
# A single-node test cluster; every path is under $dir.
ClusterName=quenzary
SlurmctldHost=localhost
SlurmctldPort=$1
SlurmdPort=$2
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
# Schedule a submitted job at once rather than up to 3 s later.
SchedulerParameters=batch_sched_delay=0
# With an epilog, slurmd reports every ended job to the controller, which then starts the next
# pending task at once; without one, a task that ended before slurmd was told to clean it up
# frees its CPU silently and the next task waits for the periodic scheduler (up to 2 s).
Epilog=/bin/true
ReturnToService=2
KillWait=2
MailProg=/bin/true
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
  # Lines given to start replace the lines of the same key.
  local line
  for line in "${extra_conf[@]}"; do
    grep -v -i "^${line%%=*}=" "$dir/slurm.conf" >"$dir/slurm.conf.new" || true
    echo "$line" >>"$dir/slurm.conf.new"
    mv "$dir/slurm.conf.new" "$dir/slurm.conf"
  done
}

# Starts one daemon in the background, in a session of its own (a terminal's Ctrl-C reaches the
# caller, not the cluster; stop ends it), and records it. setsid does not fork here (the child of
# a non-interactive shell leads no process group), so $! is the daemon itself.
launch() {  # launch NAME COMMAND...
  local name=$1; shift
  setsid "$@" </dev/null >>"$dir/log/$name.out" 2>&1 &
  local pid=$! start
  disown $pid  # no job notices from this shell: stop reports on the daemons
  start=$(start_time $pid) || { sleep 0.2; show_log "$name"; echo "$name exited at once" >"$dir/failed"; return 1; }
  echo "$name $pid $start" >>"$dir/pids"
}

# The daemon's output: its log lines (the daemons run in the foreground) and what it printed
# before its log was open.
show_log() {
  echo "--- $dir/log/$1.out (last lines)" >&2
  tail -n 15 "$dir/log/$1.out" >&2
}

# Waits until every recorded daemon lives and CHECK succeeds; a daemon that dies fails at once.
await() {  # await WHAT SECONDS CHECK...
  local what=$1 seconds=$2; shift 2
  local deadline=$((SECONDS + seconds)) name pid start
  while :; do
    while read -r name pid start; do
      alive "$name" "$pid" "$start" || { show_log "$name"; echo "$name (pid $pid) died" >"$dir/failed"; return 1; }
    done < <(recorded)
    "$@" && return 0
    [ $SECONDS -lt $deadline ] || { echo "no $what after $seconds s" >"$dir/failed"; return 1; }
    sleep 0.1
  done
}
munge_up() { [ -S "$dir/munge/munge.socket" ] && munge -n -S "$dir/munge/munge.socket" | unmunge -S "$dir/munge/munge.socket" >/dev/null 2>&1; }
node_idle() { [ "$(SLURM_CONF=$dir/slurm.conf sinfo -h -N -o %t 2>/dev/null)" = idle ]; }

start_once() {
  rm -f "$dir/pids" "$dir/failed" "$dir/env"
  rm -rf "$dir/state" "$dir/spool" "$dir/run" "$dir/log" "$dir/munge"
  mkdir -p "$dir/state" "$dir/spool" "$dir/run" "$dir/log" "$dir/munge"
  # Clients reach the munge socket through these directories.
  chmod 755 "$dir" "$dir/munge"
  mungekey --create --keyfile="$dir/munge/munge.key"
  local ports
  ports=$(free_ports) || { echo "no free pair of ports found" >"$dir/failed"; return 1; }
  write_conf $ports
  launch munged munged --foreground --socket="$dir/munge/munge.socket" \
    --key-file="$dir/munge/munge.key" --pid-file="$dir/run/munged.pid" \
    --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed" || return 1
  await "munge socket" 20 munge_up || return 1
  launch slurmctld slurmctld -D -i -f "$dir/slurm.conf" || return 1
  launch slurmd slurmd -D -N localhost -f "$dir/slurm.conf" || return 1
  await "idle node" 60 node_idle
}

cmd_start() {
  [ -n "$(still_running $daemons)" ] && die "a cluster already runs in $dir (pids $(still_running $daemons))"
  # The longest socket path (a job step's, in the spool) must fit a socket address (108 bytes).
  [ ${#dir} -le 70 ] || die "$dir: too long a path for the daemons' sockets (at most 70 characters)"
  install_packages
  local attempt
  for attempt in 1 2 3; do
    if start_once; then
      cat >"$dir/env" <<EOF
# Source this file to use the Slurm test cluster in $dir.
for v in \$(compgen -e); do
  case \$v in SLURM_*|SBATCH_*|SQUEUE_*|SINFO_*|SCONTROL_*|SCANCEL_*|SALLOC_*|SRUN_*) unset "\$v" ;; esac
done
export SLURM_CONF=$dir/slurm.conf
export QUENZARY_SLURM_CLUSTER=$dir
EOF
      say "up in $dir (ports $(sed -n 's/^SlurmctldPort=//p' "$dir/slurm.conf"), $(sed -n 's/^SlurmdPort=//p' "$dir/slurm.conf")); . $dir/env to use it"
      return 0
    fi
    say "start failed: $(cat "$dir/failed")"
    stop_daemons 10
    mv "$dir/pids" "$dir/pids.stopped"
    # Ports we chose may have been taken since: choose again.
    grep -qs "Address already in use" "$dir"/log/slurm*.out || break
    [[ " ${extra_conf[*]} " != *" Slurm"*"Port="* ]] || break
    say "a port was taken; trying others"
  done
  die "the cluster in $dir did not start"
}

# The recorded daemons among NAMES that still run, as name:pid words.
still_running() {  # still_running NAMES...
  local name pid start
  while read -r name pid start; do
    [[ " $* " == *" $name "* ]] && alive "$name" "$pid" "$start" && printf '%s:%s ' "$name" "$pid"
  done < <(recorded)
  return 0
}

# Sends SIG to those of NAMES that still run; waits up to TENTHS tenths of a second for them to end.
signal_and_wait() {  # signal_and_wait SIG TENTHS NAMES...
  local sig=$1 tenths=$2 daemon
  shift 2
  for daemon in $(still_running "$@"); do kill "-$sig" "${daemon#*:}" 2>/dev/null || true; done
  while [ -n "$(still_running "$@")" ]; do
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
    tenths=$((tenths - 1))
  done
}

# SIGTERM to the recorded daemons, Slurm's before munge's; SIGKILL to those still there after
# GRACE tenths of a second (slurmd ignores SIGTERM while it has not reached its controller).
stop_daemons() {  # stop_daemons [GRACE]
  local grace=${1:-50} names
  for names in "slurmctld slurmd" munged; do
    signal_and_wait TERM "$grace" $names && continue
    say "still running $((grace / 10)) s after SIGTERM: $(still_running $names)- sending SIGKILL"
    signal_and_wait KILL 50 $names || die "daemons left running: $(still_running $names)"
  done
}

# Jobs still running would outlive slurmd (job steps survive a restart of slurmd by design):
# cancel them and wait until their steps have ended before the daemons go.
cancel_jobs() {
  local conf=$dir/slurm.conf
  [ -f "$conf" ] || return 0
  local jobs
  jobs=$(SLURM_CONF=$conf squeue -h -o %A 2>/dev/null | sort -u | tr '\n' ' ') || return 0
  [ -n "${jobs// /}" ] || return 0
  say "cancelling jobs $jobs"
  SLURM_CONF=$conf scancel $jobs 2>/dev/null || true
  local deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    [ -z "$(SLURM_CONF=$conf squeue -h -o %A 2>/dev/null)" ] && ! compgen -G "$dir/spool/localhost_*" >/dev/null && return 0
    sleep 0.2
  done
  say "jobs still listed or steps still running after 20 s"
}

# The job step daemons of this cluster that still run (slurmd starts one per job step; it holds
# the slurmd log open), with the processes below them: a step outlives slurmd and slurmctld,
# and cannot be cancelled once the controller is gone.
leftover_steps() {
  local steps
  steps=$(find /proc/[0-9]*/fd -maxdepth 1 -lname "$dir/log/slurmd.log" 2>/dev/null | cut -d/ -f3 | sort -u)
  [ -n "$steps" ] || return 0
  # Every process with its parent, from /proc (the command name may hold spaces and parentheses).
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v steps="$steps" '
    BEGIN { n = split(steps, s, "\n"); for (i = 1; i <= n; i++) keep[s[i]] = 1 }
    { pid = $1; sub(/.*\) /, ""); parent[pid] = $2 }
    END {
      do { grown = 0; for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 } } while (grown)
      for (p in keep) if (p in parent) printf "%s ", p
    }' || true  # a process that ended while being read is no matter
}

cmd_stop() {
  [ -f "$dir/pids" ] || { say "no cluster recorded in $dir"; return 0; }
  [ -z "$(still_running slurmctld)" ] || cancel_jobs
  stop_daemons
  mv "$dir/pids" "$dir/pids.stopped"
  local steps tenths=50
  steps=$(leftover_steps)
  [ -n "$steps" ] || return 0
  local p
  say "job steps left running, sending SIGKILL:$(for p in $steps; do printf ' %s (%s)' "$p" "$(tr '\0' ' ' 2>/dev/null </proc/$p/cmdline)"; done)"
  kill -KILL $steps 2>/dev/null || true
  while [ -n "$(leftover_steps)" ]; do
    [ $tenths -gt 0 ] || die "job steps left running: $(leftover_steps)"
    sleep 0.1
    tenths=$((tenths - 1))
  done
}

cmd_status() {
  local name pid start ok=0
  [ -f "$dir/pids" ] || { echo "no cluster recorded in $dir"; return 1; }
  while read -r name pid start; do
    if alive "$name" "$pid" "$start"; then echo "$name pid $pid running"; else echo "$name pid $pid gone"; ok=1; fi
  done < <(recorded)
  echo "SLURM_CONF=$dir/slurm.conf"
  SLURM_CONF=$dir/slurm.conf sinfo -N -o '%N %t %c %m' || ok=1
  SLURM_CONF=$dir/slurm.conf squeue || ok=1
  return $ok
}

cmd_watch() {
  cat >/dev/null || true
  cmd_stop || true
  [ "${1:-}" = --remove ] && rm -rf "$dir"
  return 0
}

[ $# -ge 2 ] || usage
action=$1 dir=$2
shift 2
case $action in
  start) mkdir -p "$dir"; dir=$(cd "$dir" && pwd); extra_conf=("$@"); cmd_start ;;
  stop|status|watch) [ -d "$dir" ] || die "no directory $dir"; dir=$(cd "$dir" && pwd); "cmd_$action" "$@" ;;
  *) usage ;;
esac
