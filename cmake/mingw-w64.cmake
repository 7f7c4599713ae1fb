# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# which std::thread and std::shared_mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNEX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TARNEX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TARNEX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries come from the prefix that scripts/windows-deps.sh fills and from the
# mingw sysroot, never from the host.
set(TARNEX_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix"
  CACHE PATH "Static Windows builds of GLFW, zlib, libpng, GoogleTest and the RapidJSON headers")
get_filename_component(TARNEX_WINDOWS_PREFIX "${TARNEX_WINDOWS_PREFIX}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${TARNEX_WINDOWS_PREFIX} /usr/${TARNEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime (libgcc, libstdc++, winpthread) is linked in, so the programs
# need nothing beside them but flutter_engine.dll and the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest runs the test programs, and gtest_discover_tests lists their cases,
# through Wine, in a Wine prefix of the build tree.
get_filename_component(TARNEX_WINE_TEST "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNEX_WINE_TEST} ${CMAKE_BINARY_DIR}/wineprefix)
