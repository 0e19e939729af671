# Cross-build for x86-64 Windows with Debian's mingw-w64 (posix thread model,
# for std::thread and friends). Programs are linked statically, so that an
# executable needs no DLL beside it, and test programs run under Wine.
#
# The third-party libraries that Debian does not package for mingw come from
# scripts/build-windows-deps, which installs them into
# build/windows-deps/prefix; TAVLIN_WINDOWS_DEPS_PREFIX names another one.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVLIN_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVLIN_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVLIN_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVLIN_MINGW_HOST}-windres)

if(NOT TAVLIN_WINDOWS_DEPS_PREFIX)
  if(DEFINED ENV{TAVLIN_WINDOWS_DEPS_PREFIX})
    set(TAVLIN_WINDOWS_DEPS_PREFIX "$ENV{TAVLIN_WINDOWS_DEPS_PREFIX}")
  else()
    get_filename_component(TAVLIN_WINDOWS_DEPS_PREFIX
      "${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps/prefix" ABSOLUTE)
  endif()
endif()
# Try-compile projects read the toolchain file again; hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVLIN_WINDOWS_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVLIN_MINGW_HOST} "${TAVLIN_WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must never hand out the build machine's own libraries.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR}
  "${TAVLIN_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${TAVLIN_MINGW_HOST}/lib/pkgconfig")

# Static libraries only: the import libraries of zlib1.dll and the like
# would otherwise win.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
