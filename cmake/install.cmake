# Installs the header, the shared library, a pkg-config file and a CMake
# package config (find_package(velmora) gives velmora::velmora).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS velmora EXPORT velmoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/velmora/velmora.h
  ${VELMORA_GENERATED_INCLUDE}/velmora/velmora_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora)
install(EXPORT velmoraTargets NAMESPACE velmora::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/velmoraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/velmoraConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/velmoraConfig.cmake
  ${PROJECT_BINARY_DIR}/velmoraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/velmora)

# velmora.pc names its prefix relative to its own folder, so it stays right
# wherever `cmake --install --prefix DIR` puts the package. Absolute library
# or header folders are written as they are, and so is everything when
# VELMORA_PKGCONFIG_RELOCATABLE is off (a distribution's package, whose
# prefix is fixed: its flags then read -I/usr/include, as other packages').
option(VELMORA_PKGCONFIG_RELOCATABLE "velmora.pc finds the prefix from its own folder" ON)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}"
   OR NOT VELMORA_PKGCONFIG_RELOCATABLE)
  set(VELMORA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VELMORA_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(VELMORA_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH VELMORA_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" VELMORA_PC_UP "${VELMORA_PC_UP}")
  set(VELMORA_PC_PREFIX "\${pcfiledir}/${VELMORA_PC_UP}")
  set(VELMORA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(VELMORA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmora.pc.in ${PROJECT_BINARY_DIR}/velmora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
