# Install rules: the zun command, both plug-ins, the ABI header, the host library, a CMake package (find_package(zun)
# gives the imported target zun::plugin_abi and the plug-in paths) and a pkg-config file zun.pc.
# Both package files locate everything relative to themselves, so an installed tree can be moved
# (cmake --install --prefix DIR works for any DIR). The Python module: ZunPythonInstall.cmake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZUN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zun)

if(TARGET zun)
  install(TARGETS zun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Plug-ins are loaded with dlopen, never linked: no soname symlinks, one file each.
install(TARGETS vorant vorant_unmetered LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/zun-binary/include/zun/plugin.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zun)
# The host library for language bindings, with its header and, beside it (where the library
# looks for it), the waiting worker program it starts.
if(TARGET zun_host_library)
  install(TARGETS zun_host_library LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS zun_waiting_worker RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/host-binary/include/zun/host.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zun)
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/zunConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/zunConfig.cmake
  INSTALL_DESTINATION ${ZUN_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/zunConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/zunConfig.cmake
              ${PROJECT_BINARY_DIR}/install/zunConfigVersion.cmake
        DESTINATION ${ZUN_INSTALL_CMAKEDIR})

# pkg-config: prefix from the file's own place, libdir/includedir as installed below it.
file(RELATIVE_PATH ZUN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZUN_PC_TO_PREFIX "${ZUN_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/zun.pc.in ${PROJECT_BINARY_DIR}/install/zun.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/zun.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
include(ZunPythonInstall)
