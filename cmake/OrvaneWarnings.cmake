# Zero warnings at -Wall -Wextra on every build; CI treats a warning as an error.
add_library(orvane_warnings INTERFACE)
target_compile_options(orvane_warnings INTERFACE -Wall -Wextra)
option(ORVANE_WERROR "Treat compiler warnings as errors" OFF)
if(DEFINED ENV{CI} OR ORVANE_WERROR)
  target_compile_options(orvane_warnings INTERFACE -Werror)
endif()
