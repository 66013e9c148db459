#!/usr/bin/env bash
# Reliability checks beyond the test suite, run by CI after it:
#   sanitize  every test in an AddressSanitizer + UndefinedBehaviorSanitizer
#             build (build-asan/), the tool under test built the same way
#   valgrind  the process tests with the tool under valgrind's memcheck
#             (any error or leak fails the run), in build-test/
#   static    clang-format (.clang-format) on the C++ files of the tool,
#             tests, test support, fuzz targets and bench/; clang-tidy
#             (.clang-tidy) on those but bench/; cppcheck
#             (.cppcheck-suppressions.xml) on all of them
#   fuzz      each fuzz target for a short smoke run (FUZZ_SECONDS each, 20),
#             built by fuzz/run.sh through CMake (build-fuzz/)
#   mutants   scripts/mutants.py on three sites chosen with a fixed seed, in
#             the native builds (build-mutants/), so that the script keeps
#             working; a survivor it does not explain fails the step
#
#   scripts/reliability.sh [STEP...]    (default: all five, in that order)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/setup.sh"
# The sanitizer build runs the whole suite.
# shellcheck disable=SC2086 # one package name a word
need_packages $packages_suite $packages_reliability $packages_mutants

steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(sanitize valgrind static fuzz mutants)
jobs=$(nproc)

step_sanitize() {
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    # Without the hardening (cmake/hardening.cmake): FORTIFY turns memcpy,
    # memmove and memset into glibc's __*_chk calls, which AddressSanitizer
    # does not intercept; it checks their ranges inline instead, and reports
    # an overflow there as an "unknown-crash", not where it lies.
    build_tree "$ROOT/build-asan" -DVORN_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_JSON_CHECKS=ON \
        -DVORN_HARDENING=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
    (cd "$ROOT/build-asan" &&
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --no-tests=error --output-on-failure -j "$jobs")
}

step_valgrind() {
    # The tree of scripts/test.sh, which CI has just built.
    build_tree "$ROOT/build-test" -DVORN_TESTS=ON >/dev/null
    (cd "$ROOT/build-test" &&
        VORN_TEST_VALGRIND=1 ctest --no-tests=error --output-on-failure -j "$jobs" \
            -R '^(LineFilter|FaultInjection|CommandLine)')
}

step_static() {
    # The layout first: it needs no build.  clang-format 14 by name, since
    # another version lays some code out differently.
    (cd "$ROOT" &&
        find tools tests test_support fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
        sort -z | xargs -0 clang-format-14 --dry-run --Werror)
    # Compile commands only: what fails is clang-tidy's to say.
    configure_tree "$ROOT/build-tidy" -DVORN_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        -DVORN_WERROR=OFF
    (cd "$ROOT" &&
        ls tools/vorn-log-fmt/*.cpp tests/*.cpp test_support/*.cpp fuzz/*.cpp tests/soak/*.cpp |
        xargs -P "$jobs" -n 1 clang-tidy-14 -p build-tidy --quiet \
            --extra-arg=-Wno-unknown-warning-option) \
        2> >(grep -v ' warnings\? generated\.$' >&2)
    (cd "$ROOT" &&
        cppcheck --std=c++20 --language=c++ --library=googletest \
            --enable=warning,performance,portability --inline-suppr \
            --suppress-xml=.cppcheck-suppressions.xml --error-exitcode=1 -q \
            -I tools/vorn-log-fmt -I tests -I test_support -I bench tools tests test_support fuzz bench)
    echo "static checks clean" >&2
}

step_fuzz() {
    "$ROOT/fuzz/run.sh" all "${FUZZ_SECONDS:-20}"
}

step_mutants() {
    # One worker building with every core; the cross builds, which a site
    # of another architecture's code would need, take minutes to build and
    # run in CI's own cross tests.
    "$ROOT/scripts/mutants.py" --sample 3 --seed 4 -j 1 --builds native,checks
}

for s in "${steps[@]}"; do
    case $s in
    sanitize | valgrind | static | fuzz | mutants) ;;
    *) echo "unknown step: $s" >&2; exit 2 ;;
    esac
    echo "== $s" >&2
    "step_$s"
done
