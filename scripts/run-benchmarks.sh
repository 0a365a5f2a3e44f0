#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (optimised, in a build
# folder of their own) and runs them: Google Benchmark's lines, then a table
# of each figure of the client against its bare counterpart.
#   scripts/run-benchmarks.sh [--idle-seconds=60] [--startup-runs=10] [--benchmark_filter=...]
#   scripts/run-benchmarks.sh discovery [--services=20] [--runs=3] [--closes=50]
# The discovery benchmark (also run after the others) needs root: it makes
# private namespaces with an avahi-daemon of their own.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/packages.sh"
ensure_packages libbenchmark-dev "${DISCOVERY_PACKAGES[@]}"

export BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
export BUILD_TYPE="${BUILD_TYPE:-Release}"
export CMAKE_EXTRA_ARGS="${CMAKE_EXTRA_ARGS:-} -DQUORVEL_BENCHMARKS=ON"
source "$ROOT/scripts/setup.sh"

if [[ "${1:-}" == discovery ]]; then
    shift
    exec "$BUILD_DIR/bench/discoverybench" "$@"
fi
"$BUILD_DIR/bench/quorvelbench" "$@"
"$BUILD_DIR/bench/discoverybench"
