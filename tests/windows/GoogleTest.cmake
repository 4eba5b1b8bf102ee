# Debian's googletest is built for Linux only; the cross build compiles the
# sources that libgtest-dev ships, with the same toolchain as the plug-in.
set(QORV_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest sources for the Windows build")
if(NOT EXISTS ${QORV_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "googletest sources not found in ${QORV_GTEST_SOURCE} (install libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# On Windows googletest locks with Win32 primitives, not pthreads.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${QORV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
