# The package's dependency, for a project without a compiler (FindThreads
# needs one): found, and empty.
set(Threads_FOUND TRUE)
if(NOT TARGET Threads::Threads)
  add_library(Threads::Threads INTERFACE IMPORTED)
endif()
