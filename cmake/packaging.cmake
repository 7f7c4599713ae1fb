# What `cmake --install` puts into the prefix, in three components:
#   development  include/tarnex/..., lib/libtarnex*.a (the library's layers), lib/cmake/tarnex
#                (find_package(tarnex))
#   runtime      the launcher as a bundle: tarnex-desktop, README.md, licenses/
#   demo         standin-engine-demo/: the launcher again with the stand-in engine as
#                flutter_engine and the demo bundle, ready to run
# and CPack's archive of the bundle (runtime + demo): a .tar.gz on Linux, a .zip on
# Windows, in <build>/package.
include(CMakePackageConfigHelpers)

set(TARNEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnex)
set(TARNEX_DEMO_DIR standin-engine-demo)

# --- development -------------------------------------------------------------------
install(TARGETS tarnex tarnex_builtin tarnex_desktop tarnex_plugin tarnex_embedder tarnex_base
  EXPORT tarnexTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# Every header, since the public ones include the binding's and the internal ones they
# need; the RapidJSON adapter is the library's own business.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tarnex/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarnex
  COMPONENT development
  FILES_MATCHING PATTERN "*.hpp" PATTERN "*.h" PATTERN "rapidjson" EXCLUDE)
install(EXPORT tarnexTargets NAMESPACE tarnex:: DESTINATION ${TARNEX_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarnexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tarnexConfig.cmake INSTALL_DESTINATION ${TARNEX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tarnexConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tarnexConfig.cmake ${CMAKE_BINARY_DIR}/tarnexConfigVersion.cmake
  DESTINATION ${TARNEX_CMAKE_DIR} COMPONENT development)

# --- runtime: the bundle an application fills with its engine and assets ------------
file(GLOB TARNEX_LICENSES ${PROJECT_SOURCE_DIR}/packaging/licenses/*.txt)
install(TARGETS tarnex-desktop RUNTIME DESTINATION . COMPONENT runtime)
# The bundle's README names the Debian packages the runner needs. They are listed once,
# on the line of the project's README that scripts/bundle-debian.sh checks.
file(STRINGS ${PROJECT_SOURCE_DIR}/README.md TARNEX_RUNTIME_LINE
  REGEX "# runtime packages of the Linux bundle$")
string(REGEX REPLACE "^(sudo )?apt-get install ([^#]*[^# ]) +#.*$" "\\2"
  TARNEX_DEBIAN_RUNTIME_PACKAGES "${TARNEX_RUNTIME_LINE}")
if(NOT TARNEX_DEBIAN_RUNTIME_PACKAGES MATCHES "^[a-z0-9.+ -]+$")
  message(FATAL_ERROR "README.md needs one line 'sudo apt-get install PACKAGES  "
    "# runtime packages of the Linux bundle'")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.md.in ${CMAKE_BINARY_DIR}/packaging/README.md
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.md DESTINATION . COMPONENT runtime)
install(FILES ${TARNEX_LICENSES} DESTINATION licenses COMPONENT runtime)

# --- demo: the same launcher on the stand-in engine ---------------------------------
install(TARGETS tarnex-desktop RUNTIME DESTINATION ${TARNEX_DEMO_DIR} COMPONENT demo)
# As flutter_engine, the name the launcher loads; without an import library.
install(PROGRAMS $<TARGET_FILE:flutter_engine> DESTINATION ${TARNEX_DEMO_DIR} COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/demo/icudtl.dat DESTINATION ${TARNEX_DEMO_DIR} COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/demo/assets/icon.png
  DESTINATION ${TARNEX_DEMO_DIR}/assets COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/demo/flutter_assets/scenario.json
  DESTINATION ${TARNEX_DEMO_DIR}/flutter_assets COMPONENT demo)

# --- CPack ---------------------------------------------------------------------------
set(CPACK_PACKAGE_NAME tarnex)
set(CPACK_PACKAGE_VENDOR tarnex)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A desktop runner for Flutter applications")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Without the debug information of the RelWithDebInfo build: a tenth of the size.
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
# The bundle only: the development files are for `cmake --install`.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};tarnex;runtime;/" "${CMAKE_BINARY_DIR};tarnex;demo;/")
include(CPack)
