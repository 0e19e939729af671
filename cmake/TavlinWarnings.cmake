# Warning flags shared by every target of the project (not by third-party code).
add_library(tavlin_warnings INTERFACE)
target_compile_options(tavlin_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wmissing-declarations -Wimplicit-fallthrough)
if(TAVLIN_WERROR)
  target_compile_options(tavlin_warnings INTERFACE -Werror)
endif()
