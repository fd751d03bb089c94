# Runs in ctest after a test program's tests were discovered (see
# tests/CMakeLists.txt): brelmox_program, brelmox_executable, brelmox_tests
# (the discovered names), brelmox_kind, brelmox_all_long (true: every test
# is long), brelmox_long_instances, brelmox_cmake.
#
# Long tests get an hour instead of the 15 minutes of the others: on a busy
# machine a test of 80 s of CPU can take several times that.
#
# A program that is not built has its own failing test from GoogleTest's
# discovery.  One that lists no test would leave its checks out silently; a
# test that always fails stands for it instead.
if(NOT EXISTS "${brelmox_executable}")
    return()
endif()
if(NOT brelmox_tests)
    add_test("${brelmox_program}.lists_no_tests" "${brelmox_cmake}" -E false)
    set_tests_properties("${brelmox_program}.lists_no_tests" PROPERTIES
        LABELS "${brelmox_kind}")
    return()
endif()

if(brelmox_all_long)
    foreach(test ${brelmox_tests})
        set_tests_properties("${test}" PROPERTIES LABELS "${brelmox_kind};long" TIMEOUT 3600)
    endforeach()
    return()
endif()

# A test whose suite, instantiation or name begins with "Long" is long.
foreach(test ${brelmox_tests})
    if(test MATCHES "(^|[/.])Long")
        set_tests_properties("${test}" PROPERTIES LABELS "${brelmox_kind};long" TIMEOUT 3600)
    endif()
endforeach()

# An instance's tests are named after its file, every character other than
# a letter or digit made "_", then "_" and the row's index: without ".cnf"
# in bench_instances_test, with it and the restart arguments in
# golden_stats_test.
foreach(instance ${brelmox_long_instances})
    string(REGEX REPLACE "\\.cnf$" "" stem "${instance}")
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" stem "${stem}")
    string(REGEX REPLACE "[^A-Za-z0-9]" "_" file "${instance}")
    foreach(test ${brelmox_tests})
        if(test MATCHES "/${stem}_[0-9]+$" OR test MATCHES "/${file}_[0-9_]+$")
            set_tests_properties("${test}" PROPERTIES LABELS "${brelmox_kind};long" TIMEOUT 3600)
        endif()
    endforeach()
endforeach()
