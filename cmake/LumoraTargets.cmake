# Helpers that every subsystem folder uses to declare its targets.
#
#   lumora_add_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#     A static library of one subsystem; DEPS are the layers (and packages) it builds on.
#     `src/` and `include/` are on its include path, so headers are included as
#     "platform/plax.h", "common/..." and "lumora/...".
#   lumora_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABEL <subsystem>] [TIMEOUT <s>])
#     A GoogleTest executable registered with CTest (one CTest entry per executable).
#   lumora_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>])
#     A libFuzzer target; only built with -DLUMORA_FUZZ=ON (clang).
#   lumora_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
#     A benchmark program under bench/ (Google Benchmark is linked when it is found).

set_property(GLOBAL PROPERTY LUMORA_BUNDLED_LIBS "")

function(lumora_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${LUMORA_SRC_DIR}" "${LUMORA_INCLUDE_DIR}"
                                            "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
  # Symbols stay visible: liblumora.so exports the lower C interfaces too.
  set_property(GLOBAL APPEND PROPERTY LUMORA_BUNDLED_LIBS ${name})
endfunction()

function(lumora_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  target_include_directories(${name} PRIVATE "${LUMORA_SRC_DIR}" "${LUMORA_INCLUDE_DIR}"
                                             "${CMAKE_SOURCE_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                                          ENVIRONMENT "LUMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(ARG_LABEL)
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
  endif()
endfunction()

function(lumora_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT LUMORA_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE "${LUMORA_SRC_DIR}" "${LUMORA_INCLUDE_DIR}")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY LUMORA_FUZZERS ${name})
endfunction()

function(lumora_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  if(TARGET benchmark::benchmark)
    target_link_libraries(${name} PRIVATE benchmark::benchmark)
  endif()
  target_include_directories(${name} PRIVATE "${LUMORA_SRC_DIR}" "${LUMORA_INCLUDE_DIR}")
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order.
function(lumora_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
