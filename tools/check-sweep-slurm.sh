#!/bin/bash
# check-sweep-slurm.sh QUENZARY SCRATCH
# Sweeps through a real Slurm cluster (started around this script by tools/with-slurm-cluster.sh):
# the table of a sweep run as a job array is the table of the same sweep run here; a task
# cancelled while it runs leaves the other cases recorded, and the sweep submitted again runs
# exactly the cases left without a result; a node that does not see DIR, a submission that Slurm
# refuses and a machine without sbatch are said so.
set -euo pipefail
quenzary=$1
scratch=$2
[ -n "${SLURM_CONF:-}" ] || { echo "run me through tools/with-slurm-cluster.sh" >&2; exit 2; }
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }
t0=$(date +%s%N)
step() { printf '%6.1f s  %s\n' "$((($(date +%s%N) - t0) / 1000000))e-3" "$*"; }
contains() { grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$1 does not say: $2"; }; }

# Waits until the array job of DIR has left the queue.
wait_job() {
  local id deadline=$((SECONDS + 60))
  id=$(tail -n 1 "$1/slurm/jobs" | cut -d' ' -f1)
  while squeue -h -o %F | grep -qx "$id"; do
    [ $SECONDS -lt $deadline ] || { squeue; fail "job $id still queued after 60 s"; }
    sleep 0.2
  done
}

# The servo gains of the motorstage example, one case a refusal (a print interval of 0).
gains=(motorstage --set Kp=50:250:50 --set P=10,0)
"$quenzary" sweep "${gains[@]}" -o local --jobs 2 >/dev/null
step "local sweep"

# 1. Through Slurm, in tasks of 3 cases: the same table.
"$quenzary" sweep "${gains[@]}" -o array --slurm --chunk 3 --wait --slurm-opt "--comment='two words'" >out.txt
contains out.txt "submitted 10 cases as Slurm job"
contains out.txt "4 tasks of up to 3 cases"
cmp local/sweep.csv array/sweep.csv || fail "the table of the Slurm sweep differs from the local one"
contains array/sweep.sbatch "#SBATCH --array=0-3%32"
contains array/sweep.sbatch '#SBATCH --comment="two words"' 
[ "$(ls array/results | wc -l)" = 10 ] || fail "records: $(ls array/results)"
step "sweep through Slurm: the same table as here"

# 2. A task cancelled while it runs: the other tasks' cases are recorded; submitted again, the
# sweep runs exactly the cases without a result. Cases of about 0.3 s each: a long run.
slow=(motorstage --set N=4000000 --set P=1000000 --set Kp=50:300:50)
"$quenzary" sweep "${slow[@]}" -o cancel --slurm --chunk 2 --jobs 3 >out.txt
id=$(tail -n 1 cancel/slurm/jobs | cut -d' ' -f1)
deadline=$((SECONDS + 60))
until [ -e cancel/results/00003.tsv ]; do  # the first case of task 1
  [ $SECONDS -lt $deadline ] || { squeue; fail "case 3 has no record after 60 s"; }
  sleep 0.05
done
scancel "${id}_1"
wait_job cancel
step "task 1 (cases 3-4) cancelled after case 3"
[ ! -e cancel/results/00004.tsv ] || fail "case 4 was recorded although its task was cancelled first"
"$quenzary" sweep cancel --status >out.txt
contains out.txt "5 ok, 0 refused, 1 failed, 0 pending"
contains out.txt "1 case of Slurm tasks that ended without a result"
"$quenzary" sweep cancel --collect >/dev/null
contains cancel/sweep.csv "4,4000000,1000000,200,failed,Slurm task ${id}_1 on localhost ended CANCELLED"
before=$(cd cancel/results && stat -c "%n %i %Y" 00001.tsv 00002.tsv 00003.tsv 00005.tsv 00006.tsv)
"$quenzary" sweep "${slow[@]}" -o cancel --slurm --wait >out.txt
contains out.txt "submitted 1 case as Slurm job"
contains out.txt "ran 1 case (1 ok, 0 refused, 0 failed)"
contains out.txt "5 recorded before"
[ "$(cd cancel/results && stat -c "%n %i %Y" 00001.tsv 00002.tsv 00003.tsv 00005.tsv 00006.tsv)" = "$before" ] ||
  fail "the records made before were touched"
"$quenzary" sweep "${slow[@]}" -o cancel-local --jobs 2 >/dev/null
cmp cancel-local/sweep.csv cancel/sweep.csv || fail "the resubmitted sweep's table differs from the local one"
step "submitted again: case 4 alone ran"

# 3. A node that does not see DIR: the sweep is moved away while its job is held. The tasks'
# cases are failed with the reason; submitted again from where DIR is now, they run.
"$quenzary" sweep "${gains[@]}" -o held --slurm --chunk 5 --slurm-opt=--hold >/dev/null
mv held moved
scontrol release "$(tail -n 1 moved/slurm/jobs | cut -d' ' -f1)"
wait_job moved
"$quenzary" sweep moved --collect >out.txt
contains out.txt "(0 ok, 0 refused, 10 failed, 0 pending)"
contains moved/sweep.csv "could not find the sweep's directory $scratch/held: the node does not see it"
"$quenzary" sweep moved --slurm --wait >/dev/null
cmp local/sweep.csv moved/sweep.csv || fail "the table of the moved sweep differs from the local one"
step "a node that does not see DIR"

# 4. Refusals: Slurm's own message; no sbatch; a job of the sweep still queued.
status=0
"$quenzary" sweep "${gains[@]}" -o nopart --slurm --slurm-opt "--partition=nosuch" 2>err.txt || status=$?
[ $status = 1 ] || fail "a refused submission ended with $status"
contains err.txt "quenzary sweep: Slurm refused the job"
contains err.txt "invalid partition"
status=0
PATH=/nonexistent "$quenzary" sweep "${gains[@]}" -o nopart --slurm 2>err.txt || status=$?
[ $status = 2 ] || fail "--slurm without sbatch ended with $status"
contains err.txt "sbatch is not on PATH"
"$quenzary" sweep "${gains[@]}" -o queued --slurm --slurm-opt=--hold >/dev/null
for again in "--slurm" "--jobs 1"; do
  status=0
  # shellcheck disable=SC2086  # two words
  "$quenzary" sweep queued $again 2>err.txt || status=$?
  [ $status = 2 ] || fail "'sweep queued $again' while its job is held ended with $status"
  contains err.txt "of this sweep is still queued or running"
done
scancel "$(tail -n 1 queued/slurm/jobs | cut -d' ' -f1)"
step "refusals"
