#!/usr/bin/env bash
# Builds the client and every test with AddressSanitizer (leaks included)
# and UndefinedBehaviorSanitizer in build-asan/, runs the whole suite, and
# fails on any sanitizer report, also one from a process a test started.
# Reports from inside Qt or a system library are suppressed one by one in
# scripts/sanitizer/*.supp, each with its reason; the project's own never.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ASAN_BUILD_DIR:-$ROOT/build-asan}"
SUPPRESSIONS="$ROOT/scripts/sanitizer"
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/warnings.sh"

ensure_packages g++ libasan8 libubsan1 "${BUILD_PACKAGES[@]}" "${DISCOVERY_PACKAGES[@]}"

# The undefined-behaviour checks stay recoverable only so that suppressions
# can apply to them (they cannot to unrecoverable ones); halt_on_error=1
# below still ends the process at the first report that is not suppressed.
FLAGS="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug "$WARNINGS_OPTION" \
    -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}"

# Every report goes to a file of its own, so none is lost in a test's
# output or in a child process whose exit status nobody checks.
REPORTS="$BUILD_DIR/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$REPORTS/report${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPPRESSIONS/ubsan.supp:log_path=$REPORTS/report${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

cd "$BUILD_DIR"
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 900 || status=$?

if compgen -G "$REPORTS/report*" >/dev/null; then
    for report in "$REPORTS"/report*; do
        echo "=== $report"
        cat "$report"
    done
    echo "Sanitizer reports above (full stacks through Qt: rerun with" \
         "ASAN_OPTIONS=fast_unwind_on_malloc=0)." >&2
    exit 1
fi
exit "$status"
