#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for a bounded time: fuzz_replies
# for FUZZ_SECONDS (60 by default) from the seed replies in fuzz/corpus/,
# then fuzz_settings, the settings codec against Qt's own INI format, for
# FUZZ_SETTINGS_SECONDS (45 by default) from fuzz/settings-corpus/.
# Any finding (crash, sanitizer report, leak, a difference from Qt, an input
# slower than the per-input limit, memory past the limit) fails the run and
# is kept in build-fuzz/findings/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SUPPRESSIONS="$ROOT/scripts/sanitizer"
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/warnings.sh"

ensure_packages clang-14 libclang-rt-14-dev "${BUILD_PACKAGES[@]}"

cmake -S "$ROOT/fuzz" -B "$BUILD_DIR" -DCMAKE_CXX_COMPILER=clang++-14 "$WARNINGS_OPTION"
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}"

# New inputs that the run finds go to corpora of the build's own; the seeds
# are only read.
FINDINGS="$BUILD_DIR/findings"
rm -rf "$FINDINGS" "$BUILD_DIR/tmp"
mkdir -p "$FINDINGS" "$BUILD_DIR/corpus" "$BUILD_DIR/settings-corpus" "$BUILD_DIR/tmp"

export TMPDIR="$BUILD_DIR/tmp"
# A smaller quarantine than the default keeps the run fast; freed memory
# is still held back long enough to catch a use after free in one input.
export ASAN_OPTIONS="quarantine_size_mb=32${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPPRESSIONS/ubsan.supp${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

status=0
# fuzz TARGET SECONDS DICT FINDINGS-PREFIX [OPTION...] -- CORPUS...: one
# target's run with the options both share; a finding only marks the status.
fuzz() {
    local target=$1 seconds=$2 dict=$3 prefix=$4 options=()
    shift 4
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    "$BUILD_DIR/$target" \
        -max_total_time="$seconds" \
        -timeout=25 \
        -rss_limit_mb=2048 \
        -max_len=4096 \
        -dict="$dict" \
        -artifact_prefix="$prefix" \
        -print_final_stats=1 \
        "${options[@]}" \
        "$@" || status=$?
}

fuzz fuzz_replies "${FUZZ_SECONDS:-60}" "$ROOT/fuzz/replies.dict" "$FINDINGS/" -- \
    "$BUILD_DIR/corpus" "$ROOT/fuzz/corpus"

# The codec holds no memory of its own, while Qt's cache of settings files
# grows with every file: a leak check after each input would only scan that
# cache and slow the run to a crawl.
fuzz fuzz_settings "${FUZZ_SETTINGS_SECONDS:-45}" "$ROOT/fuzz/settings.dict" "$FINDINGS/settings-" \
    -detect_leaks=0 -- \
    "$BUILD_DIR/settings-corpus" "$ROOT/fuzz/settings-corpus"
rm -rf "$BUILD_DIR/tmp"

if compgen -G "$FINDINGS/*" >/dev/null; then
    echo "Fuzzing found inputs that fail; run one again with:" >&2
    for finding in "$FINDINGS"/*; do
        case "$(basename "$finding")" in
        settings-*) echo "  $BUILD_DIR/fuzz_settings $finding" >&2 ;;
        *) echo "  $BUILD_DIR/fuzz_replies $finding" >&2 ;;
        esac
    done
    exit 1
fi
exit "$status"
