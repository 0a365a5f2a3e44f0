#!/usr/bin/env bash
# The build scripts pass WARNINGS_OPTION to CMake: in CI (CI=true) a compiler
# warning in the project's code fails the build, so no new one can land;
# elsewhere it does not, so a newer compiler's warning stops nobody.
if [[ "${CI:-}" == true ]]; then
    WARNINGS_OPTION=-DQUORVEL_WARNINGS_AS_ERRORS=ON
else
    WARNINGS_OPTION=-DQUORVEL_WARNINGS_AS_ERRORS=OFF
fi
