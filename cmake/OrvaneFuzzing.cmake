# ORVANE_BUILD_FUZZERS: the libFuzzer targets under fuzz/ (clang only). Every
# library source is compiled with libFuzzer's coverage instrumentation, so
# that the targets can steer towards new code; use it with the sanitizers
# (preset linux-fuzz: AddressSanitizer and UndefinedBehaviorSanitizer).
if(ORVANE_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVANE_BUILD_FUZZERS needs clang (libFuzzer); configure with the linux-fuzz preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
