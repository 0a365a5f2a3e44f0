# The project's own code builds with these warnings and none may remain.
# CI turns them into errors (scripts/warnings.sh), so that a new one fails
# the build there; elsewhere a newer compiler's warning does not stop it.
option(QUORVEL_WARNINGS_AS_ERRORS "Fail the build on a compiler warning" OFF)
add_compile_options(-Wall -Wextra -Wshadow)
if(QUORVEL_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()
