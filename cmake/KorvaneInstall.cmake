# Install rules, the CMake package (Korvane::<module> targets, version file), one pkg-config
# file per library, and the Debian package (cpack -G DEB).
include(CMakePackageConfigHelpers)

get_property(KORVANE_MODULES GLOBAL PROPERTY KORVANE_MODULES)
set(KORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)

set(library_targets "")
foreach(module ${KORVANE_MODULES})
  list(APPEND library_targets korvane_${module})
endforeach()
install(TARGETS ${library_targets} EXPORT KorvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(program_targets "")
foreach(program korvane korvane-logview korvane-json korvane-wsserver)
  if(TARGET ${program})
    list(APPEND program_targets ${program})
  endif()
endforeach()
install(TARGETS ${program_targets} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(BUILD_SHARED_LIBS)
  # Installed programs find the libraries beside them, and the libraries each other,
  # wherever the installed tree is moved.
  file(RELATIVE_PATH lib_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${program_targets} PROPERTIES INSTALL_RPATH "$ORIGIN/${lib_from_bin}")
  set_target_properties(${library_targets} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION ${KORVANE_CMAKE_DIR})
set(KORVANE_WITH_WS OFF)
if(TARGET korvane_ws)
  set(KORVANE_WITH_WS ON)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake INSTALL_DESTINATION ${KORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KorvaneConfig.cmake ${PROJECT_BINARY_DIR}/KorvaneConfigVersion.cmake
  DESTINATION ${KORVANE_CMAKE_DIR})

# pkg-config: what each library needs beyond its own archive. Requires names other .pc
# files, Libs plain libraries. A static library needs its private dependencies on every
# link, with or without --static, so they are public here unless the build is shared.
# libzmq and libcurl are named as -lzmq and -lcurl: with --static their own .pc files pull
# in libraries a stock Debian 12 has no development files for (norm.pc's -lprotokit; curl's
# -lnghttp2 -lrtmp -lssh2 -lpsl -lldap -lzstd ...), and the shared libraries need none of them.
set(PC_REQUIRES_rtl "")
set(PC_LIBS_PRIVATE_rtl "-pthread")
set(PC_REQUIRES_cloudlog "korvane-rtl")
set(PC_LIBS_cloudlog "-lzmq")
set(PC_REQUIRES_PRIVATE_cloudlog "zlib libunwind libdw")
set(PC_REQUIRES_json "korvane-rtl nlohmann_json")
set(PC_REQUIRES_serial "korvane-rtl")
set(PC_REQUIRES_PRIVATE_serial "nlohmann_json")
set(PC_LIBS_PRIVATE_serial "-lcurl")
set(PC_REQUIRES_log "korvane-rtl korvane-cloudlog korvane-json korvane-serial fmt")
set(PC_REQUIRES_startup "korvane-log")
set(PC_REQUIRES_ws "korvane-startup Qt6Core Qt6WebSockets")
set(PC_DESCRIPTION_rtl "Korvane platform layer: run-time type information, variants, strings, threads")
set(PC_DESCRIPTION_cloudlog "Korvane broker transport: records, ZeroMQ client and broker sides")
set(PC_DESCRIPTION_json "Korvane object-to-JSON persistence engine and streaming JSON")
set(PC_DESCRIPTION_serial "Korvane general-purpose JSON serializer")
set(PC_DESCRIPTION_log "Korvane class-switchable remote logger")
set(PC_DESCRIPTION_startup "Korvane module start-up and shutdown")
set(PC_DESCRIPTION_ws "Korvane WebSocket messaging client")
# The prefix relative to the .pc file, so an installed tree can move.
file(RELATIVE_PATH PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(module ${KORVANE_MODULES})
  set(PC_NAME korvane-${module})
  set(PC_LIB korvane_${module})
  set(PC_DESCRIPTION "${PC_DESCRIPTION_${module}}")
  set(PC_REQUIRES "${PC_REQUIRES_${module}}")
  set(PC_LIBS "${PC_LIBS_${module}}")
  set(PC_REQUIRES_PRIVATE "${PC_REQUIRES_PRIVATE_${module}}")
  set(PC_LIBS_PRIVATE "${PC_LIBS_PRIVATE_${module}}")
  if(NOT BUILD_SHARED_LIBS)
    string(STRIP "${PC_REQUIRES} ${PC_REQUIRES_PRIVATE}" PC_REQUIRES)
    string(STRIP "${PC_LIBS} ${PC_LIBS_PRIVATE}" PC_LIBS)
    set(PC_REQUIRES_PRIVATE "")
    set(PC_LIBS_PRIVATE "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/korvane.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/korvane-${module}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/korvane-${module}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# cpack -G DEB: one package with the programs, the libraries, the headers and both kinds of
# package configuration. Its dependencies are what a consumer of the static libraries and
# headers needs; dpkg-shlibdeps adds the shared libraries the programs run with (for
# korvane-logview's record store: libpq, SQLite and PCRE2's 8-bit library among them).
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane developers")
set(CPACK_PACKAGE_CONTACT "Korvane developers <korvane@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(BUILD_SHARED_LIBS)
  # The programs need the package's own libraries: dpkg-shlibdeps finds them in the build.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
endif()
set(KORVANE_DEB_DEPENDS "libzmq3-dev, zlib1g-dev, libunwind-dev, libdw-dev, libbz2-dev, libcurl4-openssl-dev, nlohmann-json3-dev, libfmt-dev, pkg-config")
if(KORVANE_WITH_WS)
  string(APPEND KORVANE_DEB_DEPENDS ", qt6-base-dev, qt6-websockets-dev")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KORVANE_DEB_DEPENDS}")
set(CPACK_GENERATOR DEB)
include(CPack)
