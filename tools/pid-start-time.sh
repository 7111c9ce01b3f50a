# Sourced by the Slurm cluster scripts. A PID with the start time read when the process was found
# names that process alone: a PID reused by another program after ours ended shows another time.
# start_time PID prints the start time of a running process; nothing, with status 1, once it has
# ended. A zombie whose threads have all ended counts as ended (where PID 1 is not a full init,
# nothing may reap it soon).
start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # Fields after the command name: the 3rd (state), 20th (threads) and 22nd (start time).
  set -- ${stat##*) }
  [ "$1" = Z ] && [ "${18}" -le 1 ] && return 1
  echo "${20}"
}
