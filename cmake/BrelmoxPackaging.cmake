# Debian packages from CPack: brelmox (the command and its manual page) and
# brelmox-dev (static library, headers, CMake package configuration).  The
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
set(CPACK_COMPONENTS_ALL runtime development)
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

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME brelmox-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Brelmox SAT solver library - development files
Brelmox decides whether a propositional formula in conjunctive normal form
is satisfiable, with a deterministic conflict-driven clause-learning search.
.
This package holds the static solver library, its C++ headers and the CMake
package configuration: find_package(Brelmox) defines Brelmox::solver.")
# The static library needs the decompression libraries to link.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "zlib1g-dev, libbz2-dev, liblzma-dev, libzstd-dev, pkg-config")

# dpkg-shlibdeps computes the dependencies; CPack needs `file` to find the
# binaries to hand it.
find_program(BRELMOX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(BRELMOX_FILE file)
mark_as_advanced(BRELMOX_DPKG_SHLIBDEPS BRELMOX_FILE)
if(BRELMOX_DPKG_SHLIBDEPS AND BRELMOX_FILE)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
