# liblumora.so bundles every subsystem library whole, the way the framework does on iOS.
get_property(lumora_libs GLOBAL PROPERTY LUMORA_BUNDLED_LIBS)
configure_file("${CMAKE_CURRENT_LIST_DIR}/lumora_bundle.cpp.in"
               "${CMAKE_BINARY_DIR}/generated/lumora_bundle.cpp" COPYONLY)
add_library(lumora SHARED "${CMAKE_BINARY_DIR}/generated/lumora_bundle.cpp")
target_link_libraries(lumora PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lumora_libs}>")
target_link_options(lumora PRIVATE -Wl,--no-undefined)
set_target_properties(lumora PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
