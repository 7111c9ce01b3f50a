#!/bin/bash
# check-window.sh QUENZARY DIR: the process window from the command line.
#   - the window settings through a sweep table: the same sweep.csv with one
#     worker and with two;
#   - `quenzary window MODULE`: window.csv, el_dof.csv, its figures and plots;
#     `quenzary window DIR` recomputes it with other settings, no case runs;
#   - a target that no focus prints: not an error, the figures are nan and
#     the line says so;
#   - bad input refused with exit status 2 before anything runs.
set -uo pipefail
q=$1
source "$(dirname "${BASH_SOURCE[0]}")/check-common.sh"
fresh_dir "$2"

# The settings as sweep settings, one worker and two.
for jobs in 1 2; do
  "$q" sweep projection -o "s$jobs" --set z=-0.4:0.4:0.2 --target-cd 0.3 --cd-tolerance 0.03 --cd-axis 0 \
    --threshold 0.25,0.3 --jobs "$jobs" >/dev/null || fail "sweep with --jobs $jobs"
done
cmp -s s1/sweep.csv s2/sweep.csv || fail "sweep.csv differs between 1 and 2 workers"
head -1 s1/sweep.csv | grep -q "dose_low.*dose_high.*dose_to_size.*nils" || fail "sweep.csv has no window figures"
[ "$(grep -c ',ok,' s1/sweep.csv)" = 10 ] || fail "sweep.csv: not 5 cases × 2 thresholds"

# The window of a focus sweep, then recomputed with another tolerance.
"$q" window projection -o w --focus z=-1:1:0.25 --target-cd 0.3 --cd-tolerance 10% --dof 0.5 --jobs 2 >out.txt 2>err.txt ||
  fail "window: $(cat err.txt)"
for f in window.csv el_dof.csv window.png bossung.png el_dof.png; do [ -s "w/$f" ] || fail "window: no w/$f"; done
[ "$(wc -l <w/window.csv)" = 10 ] || fail "window.csv: not a header and 9 focus values"
for name in max_el dof_at_el el_at_dof best_focus best_dose; do
  grep -Eq "^  $name +[0-9]" out.txt || fail "window: no finite $name in: $(cat out.txt)"
done
"$q" window w --cd-tolerance 5% >again.txt 2>err.txt || fail "window DIR: $(cat err.txt)"
grep -q "ran " again.txt && fail "window DIR ran cases again"
grep -q "0.3 ± 0.015" again.txt || fail "window DIR: not the new tolerance: $(cat again.txt)"
grep -q "DOF 0.5" again.txt || fail "window DIR: the earlier --dof is not kept"
el5=$(awk '$1 == "max_el" { print $2 }' again.txt) el10=$(awk '$1 == "max_el" { print $2 }' out.txt)
awk -v a="$el5" -v b="$el10" 'BEGIN { exit !(a < b) }' || fail "a tighter tolerance gives max_el $el5, not below $el10"

# A target that never prints: figures not-a-number, status 0.
"$q" window w --target-cd 5 --cd-tolerance 10% >none.txt 2>err.txt || fail "an empty window is an error: $(cat err.txt)"
grep -q "no focus prints the target within tolerance" none.txt || fail "empty window: no line saying so"
grep -Eq "^  dof_at_el +nan" none.txt || fail "empty window: dof_at_el is not nan"

# A window wider than the focus sweep: its depth of focus is the sweep's
# range, flagged and said; lengths in the focus parameter's unit.
"$q" window projection -o wide --focus z=-0.6:0.6:0.2 --target-cd 0.3 --cd-tolerance 10% --jobs 2 >wide.txt 2>err.txt ||
  fail "window over ±0.6: $(cat err.txt)"
grep -Eq "^  dof_at_el +1.2 +L$" wide.txt || fail "window over ±0.6: not dof_at_el 1.2 L: $(cat wide.txt)"
grep -Eq "^  dof_at_sweep_end +1 *$" wide.txt || fail "window over ±0.6: dof_at_sweep_end is not 1: $(cat wide.txt)"
grep -q "reaches both ends of the focus sweep" err.txt || fail "window over ±0.6: no warning: $(cat err.txt)"
grep -q "range at an end of the focus sweep" wide/el_dof.gp || fail "window over ±0.6: the EL–DOF curve is not marked"
"$q" window projection -o deep --focus z=-2:2:0.25 --target-cd 0.3 --cd-tolerance 10% --jobs 2 >deep.txt 2>err.txt ||
  fail "window over ±2: $(cat err.txt)"
grep -Eq "^  dof_at_sweep_end +0 *$" deep.txt || fail "window over ±2: dof_at_sweep_end is not 0: $(cat deep.txt)"
grep -q "reaches" err.txt && fail "window over ±2: a warning: $(cat err.txt)"
"$q" window projection -o na --focus NA=0.5,0.55,0.6 --target-cd 0.3 --cd-tolerance 10% --jobs 2 >na.txt 2>err.txt ||
  fail "window over NA: $(cat err.txt)"
grep -Eq "^  (dof_at_el|best_focus) .* L$" na.txt && fail "window over NA: a figure in L: $(cat na.txt)"
grep -Eq "^  best_focus +0\.5" na.txt || fail "window over NA: no best_focus: $(cat na.txt)"

# Refusals: status 2, a line naming the problem, nothing created.
refuse() {
  local want=$1
  shift
  "$q" window "$@" >/dev/null 2>err.txt
  local got=$?
  [ "$got" = 2 ] || fail "window $*: status $got, not 2"
  grep -q -- "$want" err.txt || fail "window $*: '$(cat err.txt)' does not say '$want'"
  [ ! -e bad ] || fail "window $*: created bad/"
  rm -rf bad
}
refuse "no focus axis" projection -o bad --target-cd 0.3 --cd-tolerance 10%
refuse "at least 2 focus values" projection -o bad --focus z=0 --target-cd 0.3 --cd-tolerance 10%
refuse "at least 2 focus values that differ" projection -o bad --focus z=0,0 --target-cd 0.3 --cd-tolerance 10%
refuse "at least 2 focus values that differ" projection -o bad --focus 'z=lin(0.1,0.1,5)' --target-cd 0.3 --cd-tolerance 10%
refuse "above 0" projection -o bad --focus z=-1,1 --target-cd 0 --cd-tolerance 10%
refuse "below the target" projection -o bad --focus z=-1,1 --target-cd 0.3 --cd-tolerance 0.3
refuse "below the target" projection -o bad --focus z=-1,1 --target-cd 0.3 --cd-tolerance 0
refuse "x or y" projection -o bad --focus z=-1,1 --target-cd 0.3 --cd-tolerance 10% --cd-axis z
refuse "has no images" lensdesign -o bad --focus z=-1,1 --target-cd 0.3 --cd-tolerance 10%
refuse "neither a module nor" nowhere --target-cd 0.3
refuse "--chunk requires --slurm" projection -o bad --focus z=-1,1 --target-cd 0.3 --chunk 2
refuse "no case kept its result sheets" s1 --target-cd 0.3

exit $status
