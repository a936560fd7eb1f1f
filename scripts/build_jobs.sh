# shellcheck shell=bash
# Sourced by scripts/run and scripts/test: how many compiler jobs to run. One per core, but no more
# than memory holds: a coroutine-heavy translation unit takes over a gigabyte, and a machine that
# swaps builds slower than one that waits.
build_jobs() {
  local jobs memory_jobs
  jobs=$(nproc)
  memory_jobs=$(awk '/^MemAvailable:/ { print int($2 / (1536 * 1024)) }' /proc/meminfo)
  if [ "${memory_jobs:-0}" -ge 1 ] && [ "$memory_jobs" -lt "$jobs" ]; then jobs=$memory_jobs; fi
  echo "$jobs"
}
