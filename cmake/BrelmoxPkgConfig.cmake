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
set(BRELMOX_PC_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/brelmox.pc.in)
set(BRELMOX_PC_STAGED ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/brelmox.pc)
install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir [==[${CMAKE_INSTALL_LIBDIR}]==])
    set(includedir [==[${CMAKE_INSTALL_INCLUDEDIR}]==])
    set(version [==[${PROJECT_VERSION}]==])
    configure_file([==[${BRELMOX_PC_TEMPLATE}]==] [==[${BRELMOX_PC_STAGED}]==] @ONLY)
    file(INSTALL [==[${BRELMOX_PC_STAGED}]==]
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
" COMPONENT development)
