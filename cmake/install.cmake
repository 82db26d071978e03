# cmake --install: the command-line tool, the shared library with the
# host-services layer it links, the public header, a CMake package
# configuration (find_package(zamwp) gives zamwp::zamwp) and a pkg-config
# file (zamwp.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZAMWP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zamwp)

if(NOT WIN32)
  # Installed programs find the libraries beside or below them. Each target
  # is linked with the RUNPATH it is installed with: CMake would otherwise
  # pad the build tree's RUNPATH with empty entries, to make room for the
  # edit at install time, and an empty entry loads libraries from the
  # current folder. "$ORIGIN" holds in the build tree as well, where the two
  # libraries lie side by side.
  set_target_properties(zamwp zamhost PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  if(TARGET zamwp_cli_installed)
    set_target_properties(zamwp_cli_installed PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}"
                                                         BUILD_WITH_INSTALL_RPATH ON)
  endif()
endif()

if(TARGET zamwp_cli_installed)
  install(TARGETS zamwp_cli_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS zamwp zamhost EXPORT zamwpTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/zamwp/zamwp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zamwp)

install(EXPORT zamwpTargets NAMESPACE zamwp:: DESTINATION ${ZAMWP_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zamwpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zamwpConfig.cmake INSTALL_DESTINATION ${ZAMWP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zamwpConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zamwpConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/zamwpConfigVersion.cmake
  DESTINATION ${ZAMWP_CMAKE_DIR})

# The pkg-config file finds its prefix from where it lies, so that an
# install with --prefix elsewhere still describes itself.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZAMWP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZAMWP_PC_UP "/zamwp/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/zamwp")
  set(ZAMWP_PC_PREFIX "\${pcfiledir}/${ZAMWP_PC_UP}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zamwp.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zamwp.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zamwp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
