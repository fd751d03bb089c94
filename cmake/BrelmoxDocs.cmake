# The manual page, the licence and the Debian changelog, made at configure
# time from their templates and installed with the package each belongs to.
#
# Debian wants the manual page and the changelog compressed with `gzip -9n`
# (-n: no name or time stamp, so that two builds give the same bytes).

set(BRELMOX_MAINTAINER "Brelmox developers <brelmox@example.org>" CACHE STRING
    "Maintainer named in the Debian packages and their changelog: \"Name <address>\"")
set(BRELMOX_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")
# The date of the release's changelog entry, fixed so that builds are reproducible.
set(BRELMOX_RELEASE_DATE "Wed, 23 Dec 2026 12:00:00 +0000")

set(BRELMOX_DOC_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/brelmox.1.in
    ${BRELMOX_DOC_BUILD_DIR}/brelmox.1 @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog.in
    ${BRELMOX_DOC_BUILD_DIR}/changelog.Debian @ONLY)

# The copyright file carries LICENSE's text as a machine-readable licence
# paragraph: each line indented by one blank, empty lines as " .".
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE brelmox_license)
string(REGEX REPLACE "^MIT License\n\n" "" brelmox_license "${brelmox_license}")
string(REGEX REPLACE "\n+$" "" brelmox_license "${brelmox_license}")
string(REGEX REPLACE "\n\n" "\n.\n" brelmox_license "${brelmox_license}")
string(REGEX REPLACE "\n" "\n " brelmox_license "${brelmox_license}")
set(BRELMOX_LICENSE_PARAGRAPHS " ${brelmox_license}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright.in
    ${BRELMOX_DOC_BUILD_DIR}/copyright @ONLY)

find_program(BRELMOX_GZIP gzip)
mark_as_advanced(BRELMOX_GZIP)
if(NOT BRELMOX_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the manual page")
endif()
foreach(file brelmox.1 changelog.Debian)
    execute_process(COMMAND ${BRELMOX_GZIP} -9n -c ${BRELMOX_DOC_BUILD_DIR}/${file}
        OUTPUT_FILE ${BRELMOX_DOC_BUILD_DIR}/${file}.gz RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
    endif()
endforeach()

install(FILES ${BRELMOX_DOC_BUILD_DIR}/brelmox.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
# Each package has its own documentation folder with the licence and
# changelog; the folders of the command and of the development files are
# part of every installation.  Those of the library packages and lintian's
# overrides concern the Debian packages alone: they are installed only when
# CPack installs the component of a package (EXCLUDE_FROM_ALL).
# Each entry: package, component, the file of its overrides in cmake/debian/.
foreach(entry brelmox:runtime:brelmox brelmox-dev:development:brelmox-dev
        ${BRELMOX_LIBRARY_PACKAGE}:library:library ${BRELMOX_IPASIR_PACKAGE}:ipasir_library:library)
    string(REPLACE ":" ";" fields ${entry})
    list(GET fields 0 package)
    list(GET fields 1 component)
    list(GET fields 2 overrides)
    set(debian_only)
    if(component MATCHES "library$")
        set(debian_only EXCLUDE_FROM_ALL)
    endif()
    install(FILES ${BRELMOX_DOC_BUILD_DIR}/copyright ${BRELMOX_DOC_BUILD_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
        ${debian_only})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/${overrides}.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
