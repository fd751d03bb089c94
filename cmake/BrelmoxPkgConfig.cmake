# brelmox.pc, for builds that use pkg-config: `pkg-config --cflags --libs
# brelmox` links the shared library, `pkg-config --static` adds what the
# static one needs.
#
# The file is written when it is installed, so that it names the prefix of
# that installation (`cmake --install --prefix`, or /usr in a package) rather
# than the one the build was configured with.

foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        message(FATAL_ERROR "brelmox.pc needs CMAKE_INSTALL_${dir} below the prefix, "
            "not ${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
# Installations may run side by side (the tests install one build into
# several prefixes at once), so each destination has a staging folder of its
# own in the build tree, removed again after the install.
set(BRELMOX_PC_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/brelmox.pc.in)
install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir [==[${CMAKE_INSTALL_LIBDIR}]==])
    set(includedir [==[${CMAKE_INSTALL_INCLUDEDIR}]==])
    set(version [==[${PROJECT_VERSION}]==])
    string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(staging [==[${CMAKE_CURRENT_BINARY_DIR}/pkgconfig]==])
    set(staged \"\${staging}/\${destination}/brelmox.pc\")
    configure_file([==[${BRELMOX_PC_TEMPLATE}]==] \"\${staged}\" @ONLY)
    file(INSTALL \"\${staged}\"
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    file(REMOVE_RECURSE \"\${staging}/\${destination}\")
" COMPONENT development)
