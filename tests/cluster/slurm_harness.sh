#!/usr/bin/env bash
# A single-node Slurm for the tests: munged, slurmctld and slurmd on localhost, every file of
# theirs under DIR, nothing of the machine's own configuration used or changed.
#
#   slurm_harness.sh start DIR [OWNER_PID]
#                                install slurm-wlm and munge when missing, write DIR/slurm.conf,
#                                start the three daemons and wait until the node takes jobs; with
#                                OWNER_PID, a watcher stops them when that process has ended (a
#                                test killed at its timeout leaves no daemons behind)
#   slurm_harness.sh stop DIR    stop the daemons started in DIR, by the process ids recorded
#   slurm_harness.sh env DIR     print the SLURM_CONF line the clients need
#
# Clients (sbatch, squeue, sacct, scontrol) find this Slurm through SLURM_CONF=DIR/slurm.conf.
# Needs root: the daemons run as root so that jobs may run as any user.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|env DIR" >&2
  exit 2
}
(($# == 2 || $# == 3)) || usage
action=$1
dir=$2
owner=${3:-}
[[ -z $owner || (($action == start || $action == watch) && $owner =~ ^[0-9]+$) ]] || usage
[[ $dir == /* ]] || dir=$PWD/$dir
self=$(realpath "$0")

cpus=2           # the node's CPU count: small, so the tests never wait on a busy machine
start_timeout=30 # seconds for the node to come up

fail() {
  echo "slurm_harness: $*" >&2
  exit 1
}

install_missing() {
  local missing=()
  for p in slurm-wlm munge; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "slurm_harness: installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# A TCP port nobody listens on now, from the kernel's own choice.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

write_config() {
  local controller_port daemon_port
  controller_port=$(free_port)
  daemon_port=$(free_port)
  while [[ $daemon_port == "$controller_port" ]]; do daemon_port=$(free_port); done
  cat >"$dir/slurm.conf" <<EOF
# Single-node Slurm of the Zun tests; every path is under $dir.
ClusterName=zuntest
SlurmctldHost=localhost
SlurmctldPort=$controller_port
SlurmdPort=$daemon_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.daemon.pid
SlurmdPidFile=$dir/slurmd.daemon.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
KillWait=5
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
}

# Starts a daemon in the foreground mode, in the background, detached from our output (a test
# runner reading our standard output would otherwise wait for the daemons to end), and records
# its process id in DIR/NAME.pid.
start_daemon() {
  local name=$1
  shift
  setsid "$@" </dev/null >"$dir/log/$name.out" 2>&1 &
  echo $! >"$dir/$name.pid"
}

start() {
  [[ $(id -u) -eq 0 ]] || fail "needs root (the daemons run as root)"
  install_missing
  # A Unix socket's path holds at most 107 bytes.
  ((${#dir} + 20 <= 107)) || fail "$dir is too long a path for munged's socket in it"
  mkdir -p "$dir"
  [[ ! -e $dir/munged.pid ]] || fail "$dir already holds a started Slurm; stop it first"
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 0700 "$dir" "$dir/munge"
  dd if=/dev/urandom of="$dir/munge/munge.key" bs=1 count=1024 status=none
  chmod 0400 "$dir/munge/munge.key"
  write_config

  # munged refuses a world-writable parent of its socket (the /tmp of a test); --force lets it
  # run there, which is safe for a key that lives only as long as the test.
  start_daemon munged munged --foreground --force --socket="$dir/munge/munge.socket" \
    --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.daemon.pid" \
    --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed"
  local waited=0
  until [[ -S $dir/munge/munge.socket ]]; do
    ((waited++ < 50)) || fail "munged did not open its socket; see $dir/log/munged.*"
    sleep 0.1
  done

  export SLURM_CONF=$dir/slurm.conf
  start_daemon slurmctld slurmctld -D -c -f "$SLURM_CONF"
  start_daemon slurmd slurmd -D -N localhost -f "$SLURM_CONF"

  local deadline=$((SECONDS + start_timeout)) state=""
  while ((SECONDS < deadline)); do
    state=$(sinfo -h -n localhost -o '%t' 2>/dev/null || true)
    if [[ $state == idle* || $state == mix* || $state == alloc* ]]; then
      [[ -z $owner ]] || start_watcher
      echo "slurm_harness: node localhost $state, SLURM_CONF=$SLURM_CONF" >&2
      return 0
    fi
    sleep 0.2
  done
  stop
  fail "the node did not come up within ${start_timeout}s (last state '${state}'); logs in $dir/log"
}

# Polls the owner's process id; once it is gone, stops the daemons as `stop` would.
start_watcher() {
  setsid "$self" watch "$dir" "$owner" </dev/null >"$dir/log/watcher.out" 2>&1 &
  echo $! >"$dir/watcher.pid"
}

watch() {
  while kill -0 "$owner" 2>/dev/null; do sleep 1; done
  rm -f "$dir/watcher.pid"
  stop
}

# Ends the process recorded in DIR/NAME.pid: SIGTERM, then SIGKILL after five seconds.
stop_daemon() {
  local name=$1 pid
  [[ -f $dir/$name.pid ]] || return 0
  pid=$(<"$dir/$name.pid")
  if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/$name.pid"
}

stop() {
  stop_daemon watcher
  # slurmd first, so that it does not wait on a controller that is gone; munged last, as both
  # need it to shut down cleanly.
  stop_daemon slurmd
  stop_daemon slurmctld
  stop_daemon munged
}

case $action in
start) start ;;
stop) stop ;;
watch) watch ;;
env) echo "SLURM_CONF=$dir/slurm.conf" ;;
*) usage ;;
esac
