# AddressSanitizer + UndefinedBehaviorSanitizer for the whole build. GCC leaves the check of
# floating-point to integer conversions out of "undefined"; it is asked for by name.
if(LUMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# ThreadSanitizer for the threaded layers' tests.
if(LUMORA_SANITIZE_THREAD)
  if(LUMORA_SANITIZE)
    message(FATAL_ERROR "LUMORA_SANITIZE_THREAD and LUMORA_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer targets are built with clang; the library code under test gets coverage too.
if(LUMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMORA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
