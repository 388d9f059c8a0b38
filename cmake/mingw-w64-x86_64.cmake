# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix thread model).
# TARVIDO_WINDOWS_PREFIXES (cache or environment): folders holding the Windows builds of Qt, SQLite,
# libzip and GoogleTest; packages, libraries and pkg-config files are looked up there only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVIDO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVIDO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVIDO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVIDO_MINGW}-windres)

if(NOT TARVIDO_WINDOWS_PREFIXES)
  set(TARVIDO_WINDOWS_PREFIXES "$ENV{TARVIDO_WINDOWS_PREFIXES}")
endif()
set(TARVIDO_WINDOWS_PREFIXES "${TARVIDO_WINDOWS_PREFIXES}" CACHE STRING "Windows builds of the libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIDO_WINDOWS_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIDO_MINGW} ${TARVIDO_WINDOWS_PREFIXES})
list(APPEND CMAKE_PREFIX_PATH ${TARVIDO_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the Windows libraries' files, never the host's.
set(_pc /usr/${TARVIDO_MINGW}/lib/pkgconfig)
foreach(_p ${TARVIDO_WINDOWS_PREFIXES})
  list(PREPEND _pc ${_p}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _pc "${_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pc}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Test programs are listed when ctest runs them (through the emulator), not when they are linked.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
