# Debian packages from CPack, split as Debian splits a library: brelmox (the
# command and its manual page), one runtime package per shared library named
# after its SONAME (libbrelmox0.1, libipasirbrelmox0.1), each with a shlibs
# file, and brelmox-dev (the link-time names of the shared libraries, the
# static libraries, headers, the CMake package and brelmox.pc).  The
# version is the project's; the maintainer is BRELMOX_MAINTAINER
# (cmake/BrelmoxDocs.cmake), which the changelog names too.

set(CPACK_PACKAGE_NAME brelmox)
set(CPACK_PACKAGE_VENDOR "Brelmox")
set(CPACK_PACKAGE_CONTACT "${BRELMOX_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
if(NOT CPACK_GENERATOR)
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_STRIP_FILES TRUE)
set(CPACK_COMPONENTS_ALL runtime library ipasir_library development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BRELMOX_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The first line of a description is the synopsis; the lines after it (at
# most 79 characters, CPack indents them by one) the extended description.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME brelmox)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION math)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "small, deterministic CDCL SAT solver
Brelmox decides whether a propositional formula in DIMACS CNF is
satisfiable, with a conflict-driven clause-learning search: unit propagation
over binary-implication arrays and two watched literals, first-UIP conflict
analysis, activity scores, and Luby or geometric restarts.
A given file and arguments always give the same statistics line.")

# The library packages: a shlibs file that maps the SONAME to the package at
# this version or later (the SONAME changes when the interface does), and a
# trigger that refreshes the linker cache.  They are written here rather
# than by CPack, whose own shlibs support also writes ldconfig calls into
# maintainer scripts, which Debian replaced with the trigger.
set(BRELMOX_PACKAGE_VERSION "${PROJECT_VERSION}-${BRELMOX_PACKAGE_RELEASE}")
foreach(entry library:brelmox:${BRELMOX_LIBRARY_PACKAGE}
        ipasir_library:ipasirbrelmox:${BRELMOX_IPASIR_PACKAGE})
    string(REPLACE ":" ";" fields ${entry})
    list(GET fields 0 component)
    list(GET fields 1 library)
    list(GET fields 2 package)
    string(TOUPPER ${component} upper)
    set(control ${CMAKE_CURRENT_BINARY_DIR}/debian/${package})
    file(WRITE ${control}/shlibs
        "lib${library} ${BRELMOX_SONAME_VERSION} ${package} (>= ${BRELMOX_PACKAGE_VERSION})\n")
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
        ${control}/shlibs ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endforeach()
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Brelmox SAT solver library
Brelmox decides whether a propositional formula in conjunctive normal form
is satisfiable, with a deterministic conflict-driven clause-learning search.
.
This package holds the shared C++ library; programs link it through the
interface of <brelmox/Solver.h> in brelmox-dev.")
set(CPACK_DEBIAN_IPASIR_LIBRARY_DESCRIPTION "Brelmox SAT solver behind the IPASIR C interface
Brelmox decides whether a propositional formula in conjunctive normal form
is satisfiable, with a deterministic conflict-driven clause-learning search.
.
This package holds the whole solver as a shared library with the standard
incremental C interface (IPASIR) and its extensions, <brelmox/ipasir.h>.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME brelmox-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Brelmox SAT solver library - development files
Brelmox decides whether a propositional formula in conjunctive normal form
is satisfiable, with a deterministic conflict-driven clause-learning search.
.
This package holds the headers, the static libraries, the link-time names
of the shared ones, brelmox.pc and the CMake package configuration:
find_package(Brelmox) defines Brelmox::solver and Brelmox::ipasir.")
# The shared libraries of exactly this version; the static ones need the
# decompression libraries to link.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${BRELMOX_LIBRARY_PACKAGE} (= ${BRELMOX_PACKAGE_VERSION}), ${BRELMOX_IPASIR_PACKAGE} (= ${BRELMOX_PACKAGE_VERSION}), zlib1g-dev, libbz2-dev, liblzma-dev, libzstd-dev, pkg-config")

# dpkg-shlibdeps computes the dependencies: CPack runs it for the command
# (and needs `file` to find the binaries to hand it), the script
# BrelmoxLibraryDepends.cmake for the libraries.  Without it, the packages
# name their dependencies without versions.
find_program(BRELMOX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(BRELMOX_FILE file)
mark_as_advanced(BRELMOX_DPKG_SHLIBDEPS BRELMOX_FILE)
if(BRELMOX_DPKG_SHLIBDEPS AND BRELMOX_FILE)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
foreach(component LIBRARY IPASIR_LIBRARY)
    set(CPACK_DEBIAN_${component}_PACKAGE_DEPENDS
        "libc6, libgcc-s1, libstdc++6, zlib1g, libbz2-1.0, liblzma5, libzstd1")
endforeach()
if(BRELMOX_DPKG_SHLIBDEPS)
    configure_file(cmake/BrelmoxLibraryDepends.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/BrelmoxLibraryDepends.cmake.in @ONLY)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/BrelmoxLibraryDepends.cmake)
    file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
        INPUT ${CMAKE_CURRENT_BINARY_DIR}/BrelmoxLibraryDepends.cmake.in)
endif()
include(CPack)
