# shellcheck shell=bash
# Sourced by scripts/run, scripts/test and scripts/package: the one configuration of the normal tree
# (build/), so that whichever script runs first, the others find it configured as they would have
# configured it and rebuild nothing that is already built. A Release build, tests and benchmarks
# included: scripts/test compiles all of it (so the optimiser's warnings in every file are seen),
# scripts/run and scripts/package build only the targets they need from the same settings.
normal_tree_settings=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPER_SANITIZE=OFF
  -DVESPER_SANITIZE_THREAD=OFF -DVESPER_FUZZ=OFF -DVESPER_TESTS=ON -DVESPER_BENCH=ON)

# configure_normal_tree REPOSITORY BUILD-FOLDER
configure_normal_tree() {
  cmake -S "$1" -B "$2" "${normal_tree_settings[@]}" >/dev/null
}

# How many compiler jobs to run. One per core, but no more than memory holds: a coroutine-heavy
# translation unit takes over a gigabyte, and a machine that swaps builds slower than one that
# waits.
build_jobs() {
  local jobs memory_jobs
  jobs=$(nproc)
  memory_jobs=$(awk '/^MemAvailable:/ { print int($2 / (1536 * 1024)) }' /proc/meminfo)
  if [ "${memory_jobs:-0}" -ge 1 ] && [ "$memory_jobs" -lt "$jobs" ]; then jobs=$memory_jobs; fi
  echo "$jobs"
}
