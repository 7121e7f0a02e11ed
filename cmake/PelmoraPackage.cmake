# What a client build finds in an installed prefix:
#   <libdir>/cmake/Pelmora/   the CMake package: find_package(Pelmora CONFIG)
#                             gives Pelmora::Pelmora, Pelmora::Varnelt and
#                             Pelmora::platform
#   <libdir>/pkgconfig/       pelmora.pc (Pelmora with platform, requires
#                             varnelt and libtiff-4) and varnelt.pc
# Debug libraries carry the postfix D. The package holds every configuration
# installed into the prefix and picks the client's; the pkg-config files
# name the libraries of the configuration installed last.
include(CMakePackageConfigHelpers)

set(PELMORA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Pelmora)
install(EXPORT PelmoraTargets NAMESPACE Pelmora:: DESTINATION ${PELMORA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PelmoraConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PelmoraConfig.cmake INSTALL_DESTINATION ${PELMORA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PelmoraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PelmoraConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/PelmoraConfigVersion.cmake
  DESTINATION ${PELMORA_INSTALL_CMAKEDIR})

# Sanitised libraries load only into a program that links the sanitiser
# runtimes itself, so a sanitised configuration tells its clients so. The
# file is the configuration's own: installing another configuration into the
# same prefix keeps it.
set(PELMORA_SANITIZER_FLAGS -fsanitize=address,undefined)
set(PC_LINK_OPTIONS "")
if(PELMORA_SANITIZE)
  set(PC_LINK_OPTIONS " ${PELMORA_SANITIZER_FLAGS}")
  string(TOLOWER "${CMAKE_BUILD_TYPE}" config)
  set(options_file ${CMAKE_CURRENT_BINARY_DIR}/PelmoraLinkOptions-${config}.cmake)
  file(WRITE ${options_file}
    "# The ${CMAKE_BUILD_TYPE} libraries are built with AddressSanitizer and UndefinedBehaviorSanitizer.\n"
    "foreach(target IN ITEMS Pelmora::Pelmora Pelmora::Varnelt Pelmora::platform)\n"
    "  set_property(TARGET \${target} APPEND PROPERTY INTERFACE_LINK_OPTIONS\n"
    "    \"\$<\$<CONFIG:${CMAKE_BUILD_TYPE}>:${PELMORA_SANITIZER_FLAGS}>\")\n"
    "endforeach()\n")
  install(FILES ${options_file} DESTINATION ${PELMORA_INSTALL_CMAKEDIR})
endif()

# The pkg-config files find the prefix from their own place, so that the
# installed tree can be moved (scripts/build.sh chooses the prefix at
# installation).
set(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(PC_INCLUDEDIR ${PELMORA_INSTALL_INCLUDEDIR})
if(IS_ABSOLUTE "${PC_LIBDIR}")
  set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  file(RELATIVE_PATH PC_LIBDIR "${CMAKE_INSTALL_PREFIX}" "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH up "/root/${PC_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(pc IN ITEMS pelmora varnelt)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc.in @ONLY)
  # The library names of the configuration built (PelmoraD in Debug).
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc INPUT ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc.in)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
