#!/usr/bin/env bash
# The modules against vqr-sim: two displays on pseudo-terminals, one that
# answers and one that stays silent, each with the record of its own. vqr-sim
# and vqr-setup come from PATH. What each display read is in its record file;
# the playbook holds those files' sizes against what each task should send.
set -eux
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a vqr-sim whose reads go to $work/NAME.bytes; its device in $device.
start_sim() {
  local name=$1; shift
  local fd
  exec {fd}< <(exec vqr-sim --record "$work/$name.bytes" "$@")
  pids+=($!)
  local banner
  read -r -u "$fd" banner
  device=${banner##* }
  touch "$work/$name.bytes"
}

start_sim display
display=$device
start_sim silent --fault silent --busy none
silent=$device

ansible-playbook -i "$INVENTORY_PATH" --diff playbook.yml \
  -e "display=$display" -e "silent=$silent" -e "work=$work" -e "binary=$(command -v vqr-setup)" "$@"
