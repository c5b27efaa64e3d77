# liblumora.so bundles every subsystem library whole, the way the framework does on iOS.
get_property(lumora_libs GLOBAL PROPERTY LUMORA_BUNDLED_LIBS)
configure_file("${CMAKE_CURRENT_LIST_DIR}/lumora_bundle.cpp.in"
               "${CMAKE_BINARY_DIR}/generated/lumora_bundle.cpp" COPYONLY)
add_library(lumora SHARED "${CMAKE_BINARY_DIR}/generated/lumora_bundle.cpp")
# Each archive is loaded whole exactly once, ahead of the objects; the ordinary links after it
# then find every symbol defined and bring in only the packages the libraries depend on.
set(lumora_whole "LINKER:--whole-archive")
foreach(lib IN LISTS lumora_libs)
  list(APPEND lumora_whole "$<TARGET_FILE:${lib}>")
endforeach()
list(APPEND lumora_whole "LINKER:--no-whole-archive")
target_link_options(lumora PRIVATE ${lumora_whole})
add_dependencies(lumora ${lumora_libs})
target_link_libraries(lumora PRIVATE ${lumora_libs})
if(NOT LUMORA_FUZZ)
  # clang leaves the sanitizer runtime to the executable, so the fuzz build cannot insist on this.
  target_link_options(lumora PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(lumora PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
