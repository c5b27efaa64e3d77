# liblumora.so bundles every subsystem library whole, the way the framework does on iOS.
get_property(lumora_libs GLOBAL PROPERTY LUMORA_BUNDLED_LIBS)
configure_file("${CMAKE_CURRENT_LIST_DIR}/lumora_bundle.cpp.in"
               "${CMAKE_BINARY_DIR}/generated/lumora_bundle.cpp" COPYONLY)
add_library(lumora SHARED "${CMAKE_BINARY_DIR}/generated/lumora_bundle.cpp")
target_link_libraries(lumora PRIVATE ${lumora_libs})
# The libraries depend on each other, so each is linked whole wherever it appears.
string(REPLACE ";" "," lumora_libs_csv "${lumora_libs}")
set_property(TARGET lumora PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${lumora_libs_csv}")
if(NOT LUMORA_FUZZ)
  # clang leaves the sanitizer runtime to the executable, so the fuzz build cannot insist on this.
  target_link_options(lumora PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(lumora PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
