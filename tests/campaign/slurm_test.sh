#!/usr/bin/env bash
# The campaign on a real Slurm cluster of one node, started here for the
# test: munged, slurmctld and slurmd with a minimal configuration in a
# temporary folder, on loopback addresses only, munge authentication on.
# A small campaign is submitted as a job array, waited for and collected;
# its results.csv must equal that of the local run of the same plan. Every
# daemon started here is stopped by the PID in its pid file.
#
#   slurm_test.sh SHEARSIM EXAMPLE_FOLDER
#
# Exit status 77 (skipped) when the cluster cannot be started on this machine.
set -u
shearsim=$1
example=$2

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; for log in "$work"/*.log "$work"/munge/*.log; do [ -f "$log" ] && { echo "== $log"; tail -20 "$log"; }; done; exit 1; }

for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (slurmctld slurmd slurm-client munge)"
done
[ "$(id -u)" = 0 ] || skip "slurmd must run as root"

work=$(mktemp -d /tmp/shearsim-slurm.XXXXXX)
chmod 755 "$work"

# Stops the daemons (by their pid files, last started first) and removes the folder.
cleanup() {
  local pids=()
  for pidfile in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munge/munged.pid"; do
    if [ -s "$pidfile" ]; then
      pid=$(cat "$pidfile")
      kill "$pid" 2>/dev/null && pids+=("$pid")
    fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      # A zombie no longer runs: it only waits for its parent.
      [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ] && break
      sleep 0.1
    done
  done
  rm -rf "$work"
}
trap cleanup EXIT

# 1. Two free ports for the controller and the node daemon.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
ports=()
for port in $(seq 16817 16999); do
  port_free "$port" && ports+=("$port")
  [ ${#ports[@]} -eq 2 ] && break
done
[ ${#ports[@]} -eq 2 ] || skip "no two free ports from 16817"

# 2. munged with a fresh key and its own socket.
mkdir -m 755 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
munged -S "$work/munge/munge.socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" --force ||
  skip "munged does not start: $(tail -3 "$work/munge/munged.log" 2>/dev/null)"

# 3. The controller and the node daemon, one node with every CPU.
host=$(hostname -s)
mkdir -p "$work/state" "$work/spool"
cat > "$work/slurm.conf" <<CONF
ClusterName=shearsimtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
MinJobAge=5
SchedulerParameters=batch_sched_delay=0
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
slurmctld -f "$SLURM_CONF" || skip "slurmctld does not start: $(tail -3 "$work/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" || skip "slurmd does not start: $(tail -3 "$work/slurmd.log" 2>/dev/null)"
for _ in $(seq 300); do
  state=$(sinfo -h -o %t 2>/dev/null)
  [ "$state" = idle ] && break
  sleep 0.1
done
[ "$state" = idle ] || skip "the node is not idle after 30 s (state '$state')"

# 4. The same plan run here and as a job array of three tasks.
mkdir "$work/study"
cp "$example/frame3.txt" "$work/study/"
cp -r "$example/records" "$work/study/"
cat > "$work/study/plan.toml" <<'PLAN'
deck = "frame3.txt"
story_height = 3.5
records = ["records/synthetic-a.txt", "records/synthetic-b.AT2"]
[stripes]
measure = "pga"
values = [0.2, 0.4, 0.8]
PLAN
cd "$work/study" || fail "no study folder"
"$shearsim" campaign plan.toml -o local -q --jobs 2 || fail "the local run failed"
timeout 240 "$shearsim" campaign plan.toml -o cluster --slurm --array-size 3 -- --wait --time=10 \
  || fail "the job array failed: $(cat cluster/slurm/*.out 2>/dev/null)"
ls cluster/parts
"$shearsim" campaign plan.toml -o cluster --collect || fail "collecting the parts failed"
cmp local/results.csv cluster/results.csv || fail "results.csv of the cluster differs from the local one"
echo "PASS: $(($(wc -l < cluster/results.csv) - 1)) analyses in 3 tasks, results.csv as the local run's"
