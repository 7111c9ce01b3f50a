#!/bin/bash
# check-sweep.sh QUENZARY DIR: parameter sweeps from the command line.
#   - the same sweep.csv with one worker and with two (random draws included);
#   - a sweep killed with SIGKILL (its whole process group) mid-run, then run
#     again: the recorded cases are kept as they were, only the others run,
#     and sweep.csv equals an uninterrupted sweep's;
#   - Ctrl-C (SIGINT to the process group, as a terminal sends it) stops the
#     workers, says how to resume, and the resumed sweep is complete;
#   - a worker that crashes in a case (SIGSEGV) leaves that case failed and
#     the sweep complete;
#   - a prepared directory run in parts (--run-cases), collected, counted;
#   - bad input refused with exit status 2 and nothing created;
#   - the machine's trouble (a file size limit, a full disk) is no case's result; --rerun; files
#     the cases are made from checked; records kept that cannot be read; half-made directories
#     and temporaries of killed processes do not stay; a second run beside one is refused;
#   - the plots of a sweep.
# Every sweep started in the background is stopped through its own process
# group at the end, whatever happens.
set -uo pipefail
set -m  # each background job in a process group of its own, its ID the job's PID
q=$1
source "$(dirname "${BASH_SOURCE[0]}")/check-common.sh"
fresh_dir "$2"
groups=()
mounted=
cleanup() {
  for g in "${groups[@]}"; do kill -KILL -- "-$g" 2>/dev/null; done
  [ -z "$mounted" ] || umount "$mounted"
}
trap cleanup EXIT

# The live processes whose field $2 of /proc/PID/stat after the command name
# (0 the state, 1 the parent, 2 the process group) is $1; a zombie has ended.
having() {
  local stat fields
  for p in /proc/[0-9]*; do
    read -r stat 2>/dev/null <"$p/stat" || continue
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[$2]:-}" = "$1" ] && [ "${fields[0]}" != Z ] && echo "${p#/proc/}"
  done
  return 0
}
members() { having "$1" 2; }  # of process group $1
workers() { having "$1" 1; }  # of sweep $1: its children
# Waits until process $1 has stopped (state T): kill -STOP only asks, and a
# process still running may leave its directory, or take a signal sent next
# before the stop.
stopped() {
  local stat fields
  for _ in $(seq 500); do
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    read -r -a fields <<<"${stat##*) }"
    [ "${fields[0]}" = T ] && return 0
    sleep 0.002
  done
  return 1
}
records() { find "$1/results" -name "*.tsv" 2>/dev/null | wc -l; }
# Waits until sweep $1 has recorded at least $2 cases (up to a minute).
wait_records() {
  for _ in $(seq 600); do
    [ "$(records "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "$1: fewer than $2 cases recorded after a minute"
  return 1
}
# Waits for background sweep $1 and checks that nothing of its group is left.
# Workers killed with their group (SIGKILL) may still be tearing down their
# memory when the sweep itself has been reaped (slow under AddressSanitizer):
# they get five seconds to go; one still there after that is left behind.
finish() {
  wait "$1" 2>/dev/null
  local rc=$?
  for _ in $(seq 50); do
    [ -z "$(members "$1")" ] && break
    sleep 0.1
  done
  local left
  left=$(members "$1")
  [ -z "$left" ] || fail "processes of sweep $1 are left: $left"
  return $rc
}

# 1. The same table with one worker and with two.
args=(motorstage --set P=0,10 --set 'Kp=lin(50,200,4)' --random 5 --seed 3 --vary 'Kv=±0.1'
      --settling-band 0,0.01)
"$q" sweep "${args[@]}" --jobs 1 -o one >one.log 2>&1 || fail "jobs 1: $(cat one.log)"
"$q" sweep "${args[@]}" --jobs 2 -o two >two.log 2>&1 || fail "jobs 2: $(cat two.log)"
cmp -s one/sweep.csv two/sweep.csv || fail "sweep.csv differs between --jobs 1 and --jobs 2"
header='case,P [steps],Kp [A/mm],Kv [A/(mm/s)],settling-band,status,message,settling_time [s],overshoot [mm],final_error [mm],largest_current [A],largest_velocity [mm/s],settling_band [mm],gain_margin [dB],gain_margin_frequency [Hz],crossover_frequency [Hz],phase_margin [deg],phase_margin_frequency [Hz],bandwidth [Hz],peak_sensitivity [dB],largest_pole,dominant_damping,dominant_frequency [Hz]'
[ "$(head -1 one/sweep.csv)" = "$header"$'\r' ] || fail "header: $(head -1 one/sweep.csv)"
[ "$(grep -c ',refused,IN_FM.txt: C15: P: print interval is 0' one/sweep.csv)" = 40 ] ||
  fail "20 refused cases of two rows each expected"
[ "$(grep -c ',ok,' one/sweep.csv)" = 40 ] || fail "20 ok cases of two rows each expected"

# 2. Killed with SIGKILL mid-run, then run again.
long=(projection --set 'z=-0.4:0.4:0.01' --threshold 0.25,0.3)  # 81 runs of the example
"$q" sweep "${long[@]}" -o reference >reference.log 2>&1 || fail "reference: $(cat reference.log)"
[ -z "$(ls reference/cases)" ] || fail "--keep failed kept the directories of ok cases"
"$q" sweep "${long[@]}" -o killed >killed.log 2>&1 &
g=$!
groups+=("$g")
if wait_records killed 10; then
  # A second run of the same directory, whole or in part, is refused naming the first.
  for again in "sweep ${long[*]} -o killed" "sweep killed" "sweep killed --run-cases 1-5"; do
    rc=0
    # shellcheck disable=SC2086  # words
    "$q" $again >second.log 2>&1 || rc=$?
    [ "$rc" = 2 ] && grep -q "the sweep is in use; process $g on $(hostname) holds it: .*sweep projection" second.log ||
      fail "a second run ($again) beside a running one: status $rc, $(cat second.log)"
  done
  kill -KILL -- "-$g"
  finish "$g"
  before=$(records killed)
  (cd killed/results && md5sum ./*.tsv) >killed.md5
  ls killed/results | grep -v '\.tsv$' && fail "killed: files other than records in results/"
  "$q" sweep "${long[@]}" -o killed >resumed.log 2>&1 || fail "resume after SIGKILL: $(cat resumed.log)"
  grep -q "ran $((81 - before)) cases .*; $before recorded before" resumed.log ||
    fail "resume after SIGKILL ran other than the $((81 - before)) cases without a record: $(cat resumed.log)"
  (cd killed/results && md5sum -c --quiet ../../killed.md5) || fail "records changed by the resumed sweep"
  [ "$(records killed)" = 81 ] || fail "killed: $(records killed) records after the resume"
  cmp -s reference/sweep.csv killed/sweep.csv || fail "sweep.csv after SIGKILL and resume differs"
fi

# 3. Ctrl-C, then resumed from the directory alone.
"$q" sweep "${long[@]}" -o stopped >stopped.out 2>stopped.err &
g=$!
groups+=("$g")
if wait_records stopped 5; then
  kill -INT -- "-$g"
  finish "$g"
  rc=$?
  [ "$rc" = 130 ] || fail "Ctrl-C: exit status $rc"
  grep -q "stopped by SIGINT" stopped.err && grep -q "quenzary sweep $PWD/stopped" stopped.err ||
    fail "Ctrl-C does not say how to resume: $(cat stopped.err)"
  "$q" sweep stopped --status >status.log
  grep -q "81 cases: $(records stopped) ok, 0 refused, 0 failed, $((81 - $(records stopped))) pending" status.log ||
    fail "status after Ctrl-C: $(cat status.log)"
  "$q" sweep stopped >resumed.log 2>&1 || fail "resume after Ctrl-C: $(cat resumed.log)"
  cmp -s reference/sweep.csv stopped/sweep.csv || fail "sweep.csv after Ctrl-C and resume differs"
fi

# 4. A worker that crashes in a case: stopped, checked to be inside a case's
# directory, given SIGSEGV and continued.
"$q" sweep "${long[@]}" -o crashed >crashed.out 2>crashed.err &
g=$!
groups+=("$g")
crashed=
if wait_records crashed 3; then
  for _ in $(seq 100); do
    for w in $(workers "$g"); do
      kill -STOP "$w" 2>/dev/null || continue
      if stopped "$w" && [[ "$(readlink "/proc/$w/cwd")" == */crashed/cases/* ]]; then
        crashed=$(basename "$(readlink "/proc/$w/cwd")")
        kill -SEGV "$w"
      fi
      kill -CONT "$w" 2>/dev/null
      [ -n "$crashed" ] && break 2
    done
    sleep 0.01
  done
  finish "$g"
  rc=$?
  [ -n "$crashed" ] || fail "no worker was found inside a case"
  [ "$rc" = 1 ] || fail "a sweep with a failed case: exit status $rc"
  k=$((10#${crashed:-0}))
  # Under AddressSanitizer the worker's SIGSEGV handler turns it into an abort.
  grep -q "^$k,.*,failed,the worker died of SIG\(SEGV (Segmentation fault)\|ABRT (Aborted)\)," crashed/sweep.csv ||
    fail "case $k is not failed with SIGSEGV: $(grep "^$k," crashed/sweep.csv)"
  [ "$(grep -c ',failed,' crashed/sweep.csv)" = 2 ] || fail "other cases failed: $(grep ',failed,' crashed/sweep.csv)"
  grep -q "case $k: the worker died of SIG\(SEGV\|ABRT\)" crashed.err || fail "the crash is not reported: $(cat crashed.err)"
  [ "$(grep -c ',ok,' crashed/sweep.csv)" = 160 ] || fail "the sweep did not go on after the crash"
  [ "$(ls crashed/cases)" = "$crashed" ] || fail "--keep failed kept other than the failed case: $(ls crashed/cases)"
fi

# 5. A prepared directory run in parts.
"$q" sweep motorstage --set Kp=10:100:10 -o parts --prepare >parts.log || fail "prepare: $(cat parts.log)"
[ "$(records parts)" = 0 ] || fail "--prepare ran cases"
"$q" sweep parts --run-cases 3-5 --jobs 2 >parts.log 2>&1 && grep -q "ran 3 cases" parts.log ||
  fail "--run-cases 3-5: $(cat parts.log)"
[ -e parts/sweep.csv ] && fail "--run-cases wrote sweep.csv"
"$q" sweep parts --status | grep -q "10 cases: 3 ok, 0 refused, 0 failed, 7 pending" || fail "--status of parts"
"$q" sweep parts --collect >/dev/null && [ "$(grep -c ',pending,' parts/sweep.csv)" = 7 ] ||
  fail "--collect of parts: $(cat parts/sweep.csv)"
mkdir parts/cases/99999999999999999999  # no case of this sweep: left alone
"$q" sweep parts --run-cases 1-99 >parts.log 2>&1 && grep -q "ran 7 cases .*; 3 recorded before" parts.log ||
  fail "--run-cases 1-99: $(cat parts.log)"
"$q" sweep parts --collect >/dev/null
"$q" sweep motorstage --set Kp=10:100:10 -o whole >/dev/null
cmp -s parts/sweep.csv whole/sweep.csv || fail "a sweep run in parts differs from one run whole"

# 6. Bad input: exit status 2, the reason, nothing created.
printf 'Kp,Kv\n1,2\n3\n' >bad.csv
refuse() {
  local says=$1
  shift
  local rc=0
  "$q" "$@" >refused.log 2>&1 || rc=$?
  if [ "$rc" != 2 ] || ! grep -q -- "$says" refused.log || [ -e new ]; then
    fail "$*: status $rc, $(cat refused.log)"
    rm -rf new
  fi
}
refuse "no module 'nosuch'" sweep nosuch -o new
refuse "no parameter 'Kq'" sweep motorstage --set Kq=1 -o new
refuse "the step of a range cannot be 0" sweep motorstage --set Kp=0:1:0 -o new
refuse "give --yes" sweep motorstage --set Kp=1:20000:1 -o new
refuse "bad.csv: line 3: 1 fields" sweep motorstage --cases bad.csv -o new
refuse "name the sweep's directory with -o DIR" sweep motorstage --set Kp=1
refuse "projection has no such setting" sweep projection --settling-band 1 -o new
refuse "neither a module nor the directory of a sweep" sweep new
refuse "a prepared sweep is run as it was defined" sweep one --set Kp=1
refuse "--keep" sweep motorstage --keep some -o new
refuse "1000000000000000000000000 cases, more than any sweep can run" sweep motorstage --set 'Kp=lin(1,2,1e12)' \
  --set 'Kv=lin(1,2,1e12)' -o new
refuse "D30 is in record 15 of the rectangles, and the sheet reads 5 of them (M, with M in cell C14" \
  sweep projection --set D30=1,2 -o new
refuse "D40 is in record 23 of the surface, and the sheet reads 5 of them (n + 1" sweep lensdesign --set D40=1,2 -o new
refuse "the sweep has 100000000001 cases" sweep motorstage --set Kp=0:1:1e-11 -o new
refuse "its draws would be infinite" sweep motorstage --random 3 --vary 'Kp=uniform(-1e308,1e308)' -o new
refuse "--slurm-opt: a control character (byte 10)" sweep motorstage --slurm --slurm-opt $'--comment=x\ntouch pwned' -o new
refuse "a directory whose name holds a backslash" sweep motorstage --slurm -o 'new\x'
mkfifo nowriter.csv  # a FIFO nobody writes: read as empty at once, not waited on
rc=0
timeout 20 "$q" sweep motorstage --cases nowriter.csv -o new >refused.log 2>&1 || rc=$?
[ "$rc" = 2 ] && grep -q "nowriter.csv: the file is empty" refused.log || fail "--cases a FIFO: status $rc, $(cat refused.log)"
refuse "--chunk: '0' is not a whole number of at least 1" sweep motorstage --slurm --chunk 0 -o new
# What goes with --slurm and what does not.
refuse "--wait requires --slurm" sweep motorstage --wait -o new
refuse "--slurm-opt requires --slurm" sweep motorstage --slurm-opt=--hold -o new
refuse "--slurm excludes --prepare" sweep motorstage --slurm --prepare -o new
# What a cases file or --set holds is shown escaped, never acted on by the terminal nor cut at a NUL.
printf 'Kp\n\033[2J\n' >escape.csv
printf 'Kp\n1x\000y\n' >nul.csv
refuse "'\\\\x1b\[2J' is no number" sweep motorstage --cases escape.csv -o new
refuse "'1x\\\\x00y' is no number" sweep motorstage --cases nul.csv -o new
refuse "--set Kp=1\\\\x1b\[2J" sweep motorstage --set $'Kp=1\e[2J' -o new
grep -q $'\e' refused.log && fail "an escape sequence reached the terminal: $(cat -v refused.log)"
"$q" template motorstage | sed 's/^\(P\t[^\t]*\t\)10/\10/' >refused.txt
refuse "the base sheet is refused: refused.txt: C15: P: print interval is 0" sweep motorstage refused.txt -o new
cp -r one one-copy
refuse "one holds another sweep; it differs in" sweep motorstage --set P=0,10 -o one
diff -r -x sweep.lock one one-copy >/dev/null || fail "a refused sweep changed the directory it was refused"

# 7. Nothing is lost and nothing false is recorded: the machine's trouble is no result, files the
# cases are made from are checked, a record that cannot be read is kept, half-made directories and
# temporary files of killed processes do not stay.
# 7a. A file size limit, and a full disk where a small file system can be mounted: the sweep stops
# non-zero naming the reason, the case has no record, and the next run runs it.
big=(motorstage --set N=3000,300000 --set P=1 --jobs 1)  # case 2 writes a result sheet of about 8 MB
machine() {  # NAME COMMAND...: the sweep in NAME/s meets the machine's trouble
  local name=$1 rc=0
  shift
  "$@" >"$name.log" 2>&1 || rc=$?
  [ "$rc" = 1 ] && grep -q "not a result\|machine's trouble" "$name.log" ||
    fail "$name: status $rc, $(cat "$name.log")"
  [ -e "$name/s/results/00001.tsv" ] && [ ! -e "$name/s/results/00002.tsv" ] || fail "$name: records $(ls "$name/s/results")"
}
rerun() {  # NAME: with the trouble gone, the case runs
  "$q" sweep "$1/s" >"$1.log" 2>&1 && grep -q "ran 1 case (1 ok" "$1.log" || fail "$1: the rerun: $(cat "$1.log")"
}
mkdir -p fsize
machine fsize bash -c "ulimit -f 2000; exec \"$q\" sweep ${big[*]} -o fsize/s"
rerun fsize
mkdir -p full
if mount -t tmpfs -o size=3m tmpfs full 2>/dev/null; then
  mounted=$PWD/full
  machine full "$q" sweep "${big[@]}" -o full/s
  mkdir -p big && mv full/s big/ && rerun big
fi

# 7b. --rerun runs recorded cases again; a failed case is only recorded as such by a crash here.
"$q" sweep parts --rerun 2,9-10 >rerun.log 2>&1 && grep -q "3 recorded cases to run again" rerun.log &&
  grep -q "ran 3 cases .*; 7 recorded before" rerun.log || fail "--rerun 2,9-10: $(cat rerun.log)"
cmp -s parts/sweep.csv whole/sweep.csv || fail "--rerun changed the table"
"$q" sweep one --rerun refused >rerun.log 2>&1 && grep -q "20 recorded cases to run again" rerun.log ||
  fail "--rerun refused: $(cat rerun.log)"

# 7c. What the cases are made from, edited or replaced after the preparation: refused, naming it.
printf '\xef\xbb\xbfKp,Kv\r1,0.1\r2,0.2\r' >excel.csv  # a spreadsheet's "CSV UTF-8" with CR line ends
"$q" sweep motorstage --cases excel.csv -o tamper --prepare >/dev/null || fail "a cases file with a BOM and CR line ends"
"$q" sweep motorstage --cases <(printf 'Kp\n1\n2\n') -o piped >piped.log 2>&1 || fail "--cases <(...): $(cat piped.log)"
cp -r tamper pristine
tampered() {  # EDIT SAYS: refused after EDIT (run in the sweep's directory), nothing run
  rm -rf tamper && cp -r pristine tamper
  (cd tamper && eval "$1")
  local rc=0
  timeout 20 "$q" sweep tamper >tamper.log 2>&1 || rc=$?
  [ "$rc" = 2 ] && grep -q -- "$2" tamper.log && [ -z "$(ls tamper/results | grep -vx 00001.tsv)" ] || fail "after '$1': status $rc, $(cat tamper.log)"
}
tampered "sed -i 's/^2,/0,/' cases.csv" "cases.csv: the cases file was changed after the sweep was prepared"
tampered "printf 'xxxxxxxx' >>cases.idx" "cases.idx: the index of the cases file was changed"
tampered "sed -i 's/^total\t2/total\t3/' sweep.def" "total 3 does not follow from the definition, which makes 2 cases"
tampered "mkfifo base/x && rm base/IN_FM.txt && mv base/x base/IN_FM.txt" "IN_FM.txt: a FIFO where the sweep keeps a file of its own"
tampered "mkfifo results/00001.tsv" "00001.tsv: a FIFO where the sweep keeps a file of its own"
# A record that cannot be read is neither removed nor run again.
tampered "mkdir results/00001.tsv" "00001.tsv: a directory where the sweep keeps a file of its own"
[ -d tamper/results/00001.tsv ] || fail "an unreadable record was removed"

# 7d. Half-made directories: what a preparation stopped part-way left is prepared afresh; one that
# fails leaves nothing.
seq 1 400 | sed '1s/^/Kp\n/' >long.csv
rc=0
bash -c "ulimit -f 1; exec \"$q\" sweep motorstage --cases long.csv -o half" >half.log 2>&1 || rc=$?
[ "$rc" != 0 ] || fail "a preparation past the file size limit succeeded"
"$q" sweep motorstage --cases long.csv -o half --prepare >half.log 2>&1 || fail "after a stopped preparation: $(cat half.log)"

# 7e. Temporary files of killed processes are removed by the next table and plot.
touch one/sweep.csv.tmp1073741000-0 one/sweep_settling_time.png.tmp1073741000-0
"$q" sweep one --collect >/dev/null
[ ! -e one/sweep.csv.tmp1073741000-0 ] || fail "a dead process's sweep.csv temporary stays"
if command -v gnuplot >/dev/null; then
  "$q" plot one >/dev/null 2>&1
  [ ! -e one/sweep_settling_time.png.tmp1073741000-0 ] || fail "a dead process's picture temporary stays"
fi

# 7f. A scheduler that fails or hangs: a run beside the sweep's Slurm job, whose state is unknown, is
# refused (and can be told to go on); --status says the state is unknown, in bounded time.
mkdir -p fakebin
printf '#!/bin/sh\necho "slurm_load_jobs error: Unable to contact slurm controller" >&2\nexit 1\n' >fakebin/squeue
printf '#!/bin/sh\nsleep 60\n' >fakebin/hang
chmod +x fakebin/squeue fakebin/hang
"$q" sweep motorstage --set Kp=10:40:10 -o queued --prepare >/dev/null
mkdir -p queued/slurm && echo "4242 2 $(date +%s) $PWD/queued" >queued/slurm/jobs
rc=0
PATH=$PWD/fakebin:$PATH "$q" sweep queued >queued.log 2>&1 || rc=$?
[ "$rc" = 2 ] && grep -q "squeue does not answer whether it still does" queued.log && [ "$(records queued)" = 0 ] ||
  fail "a run beside a job whose state is unknown: status $rc, $(cat queued.log)"
PATH=$PWD/fakebin:$PATH "$q" sweep queued --status | grep -q "Slurm job 4242: unknown" || fail "--status with squeue failing"
cp fakebin/hang fakebin/squeue
start=$SECONDS
PATH=$PWD/fakebin:$PATH QUENZARY_SLURM_TIMEOUT=1 timeout 20 "$q" sweep queued --status >queued.log 2>&1
[ $((SECONDS - start)) -lt 10 ] && grep -q "Slurm job 4242: unknown" queued.log || fail "--status with squeue hanging: $(cat queued.log)"
PATH=$PWD/fakebin:$PATH QUENZARY_SLURM_TIMEOUT=1 "$q" sweep queued --ignore-slurm-jobs >queued.log 2>&1 &&
  [ "$(records queued)" = 4 ] || fail "--ignore-slurm-jobs: $(cat queued.log)"

# 7g. A long case holds back no other: an idle worker takes over the case waiting behind it; and
# --case-timeout ends it, recorded as failed (which --rerun failed runs again).
printf 'N,P\n8000000,1000000\n3000,10\n3000,10\n3000,10\n' >slow.csv
"$q" sweep motorstage --cases slow.csv -o slow --jobs 2 >slow.log 2>&1 || fail "slow: $(cat slow.log)"
[ slow/results/00003.tsv -ot slow/results/00001.tsv ] || fail "case 3 waited for the long case 1"
# A case of about 3 s on an idle machine, far beyond the limit whatever the load.
printf 'N,P\n60000000,10000000\n3000,10\n3000,10\n3000,10\n' >slower.csv
"$q" sweep motorstage --cases slower.csv -o timed --jobs 2 --case-timeout 0.5 >timed.log 2>&1
grep -q '^1,60000000,10000000,failed,the case ran longer than --case-timeout 0.5 s and was ended' timed/sweep.csv &&
  [ "$(grep -c ',ok,' timed/sweep.csv)" = 3 ] || fail "--case-timeout: $(cat timed.log timed/sweep.csv)"

# 7h. Old records, new definitions: a sweep recorded before the loop's figures changed their meaning
# (sweep.def and records without a version) says so in --status; resumed, it recomputes the figures
# from the kept case directories, or refuses with the reason when a case kept none.
"$q" sweep motorstage --set Kp=100,1000000 --set N=300 -o aged --keep all >/dev/null 2>&1 || fail "aged: first run"
age() {  # the sweep as a quenzary before versions wrote it, with the old infinite gain margin of case 2
  python3 - "$1" <<'PY'
import os, sys
d = sys.argv[1]
def fnv(b):
    h = 0xcbf29ce484222325
    for c in b:
        h = ((h ^ c) * 0x100000001b3) & 0xffffffffffffffff
    return "%016x" % h
text = open(os.path.join(d, "sweep.def"), "rb").read()
open(os.path.join(d, "sweep.def"), "wb").write(b"".join(l for l in text.splitlines(True) if not l.startswith(b"figures\t")))
for name in os.listdir(os.path.join(d, "results")):
    path = os.path.join(d, "results", name)
    lines = [l for l in open(path, "rb").read().splitlines(True) if not l.startswith((b"definitions\t", b"end\t"))]
    figures = lines[[l.startswith(b"figures\t") for l in lines].index(True)].rstrip(b"\n").split(b"\t")[1::2]
    row = [i for i, l in enumerate(lines) if l.startswith(b"row\t")][0]
    fields = lines[row].rstrip(b"\n").split(b"\t")
    fields[1 + figures.index(b"gain_margin")] = b"inf"
    lines[row] = b"\t".join(fields) + b"\n"
    body = b"".join(lines)
    open(path, "wb").write(body + b"end\t" + fnv(body).encode() + b"\n")
PY
}
age aged
"$q" sweep aged --status >aged.log 2>&1
grep -q "follow motorstage's definitions of version 1, this quenzary computes version 2" aged.log ||
  fail "--status of a sweep recorded with old definitions: $(cat aged.log)"
"$q" sweep aged >aged.log 2>&1 || fail "resuming a sweep of old definitions with its cases kept: $(cat aged.log)"
grep -q "computed again from their kept directories" aged.log || fail "resume: not said: $(cat aged.log)"
grep -q '^2,1000000,300,ok,,.*,nan,nan,' aged/sweep.csv || fail "resume: case 2's margins not recomputed: $(cat aged/sweep.csv)"
grep '^2,' aged/sweep.csv | grep -q ',inf,' && fail "resume: an old infinite margin stays: $(cat aged/sweep.csv)"
"$q" sweep aged --status 2>&1 | grep -q "definitions" && fail "--status after the update still names old definitions"
age aged
rm -rf aged/cases/00001
rc=0
"$q" sweep aged >aged.log 2>&1 || rc=$?
[ "$rc" = 2 ] && grep -q "kept no directory to compute them again from (the first: case 1)" aged.log ||
  fail "resuming old records without their directories: status $rc, $(cat aged.log)"
"$q" sweep aged --run-cases 1-2 >aged.log 2>&1 && fail "--run-cases into old definitions: $(cat aged.log)"
"$q" sweep aged --rerun 1-2 >aged.log 2>&1 && grep -q ',nan,nan,' aged/sweep.csv || fail "--rerun of old records: $(cat aged.log)"

# 8. Plots: against the case for random draws, against the parameter for one.
if command -v gnuplot >/dev/null; then
  "$q" plot one >plot.log 2>&1 && [ -e one/sweep_settling_time.png ] || fail "plot of one: $(cat plot.log)"
  "$q" plot parts >plot.log 2>&1 && [ -e parts/sweep_overshoot.png ] || fail "plot of parts: $(cat plot.log)"
  "$q" plot reference >plot.log 2>&1 && [ -e reference/map_width_x.png ] && [ -e reference/curves_width_x.png ] ||
    fail "plot of reference: $(cat plot.log)"
  # Unstable loops hatched on the maps of the loop figures, none on a stable map.
  "$q" sweep motorstage --set Kp=100,1000,100000 --set Kv=0.4,-0.4 --set N=300 -o marks >/dev/null 2>&1 || fail "marks"
  "$q" plot marks >plot.log 2>&1 && [ -e marks/map_largest_pole.png ] || fail "plot of marks: $(cat plot.log)"
  grep -q 'title "unstable (largest_pole ≥ 1)"' marks/map_settling_time.gp || fail "map of marks: no unstable cases marked"
  grep -q 'unstable' reference/map_width_x.gp && fail "a map of a module without marks marks cases"
fi
exit $status
