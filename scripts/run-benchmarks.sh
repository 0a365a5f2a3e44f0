#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (optimised, in a build
# folder of their own) and runs them: Google Benchmark's lines, then a table
# of each figure of the client against its bare counterpart.
#   scripts/run-benchmarks.sh [--idle-seconds=60] [--startup-runs=10] [--benchmark_filter=...]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/packages.sh"
ensure_packages libbenchmark-dev

export BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
export BUILD_TYPE="${BUILD_TYPE:-Release}"
export CMAKE_EXTRA_ARGS="${CMAKE_EXTRA_ARGS:-} -DQUORVEL_BENCHMARKS=ON"
source "$ROOT/scripts/setup.sh"

exec "$BUILD_DIR/bench/quorvelbench" "$@"
