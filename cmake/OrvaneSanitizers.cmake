# ORVANE_SANITIZE applies to everything the build compiles and links.
if(ORVANE_SANITIZE)
  list(JOIN ORVANE_SANITIZE "," _orvane_sanitizers)
  add_compile_options(-fsanitize=${_orvane_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_orvane_sanitizers})
endif()
