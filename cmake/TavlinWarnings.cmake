# Warning flags shared by every target of the project (not by third-party code).
add_library(tavlin_warnings INTERFACE)
target_compile_options(tavlin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wmissing-declarations -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The Windows records of platform/win32 keep the unnamed structs inside
  # unions that the platform's headers declare; clang (the fuzz preset)
  # calls that an extension.
  target_compile_options(tavlin_warnings INTERFACE -Wno-nested-anon-types)
endif()
if(TAVLIN_WERROR)
  target_compile_options(tavlin_warnings INTERFACE -Werror)
endif()
