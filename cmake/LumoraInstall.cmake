# What `cmake --install` puts in a prefix for an app's build: liblumora.so (with its soname
# links), the public headers in include/lumora/, a pkg-config file (lumora.pc) and a CMake
# package (find_package(Lumora) giving the target Lumora::lumora). Both descriptions locate the
# prefix from where they are installed, so the prefix may be chosen at install time
# (`cmake --install <build> --prefix <dir>`) and moved afterwards.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(lumora INTERFACE "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

install(TARGETS lumora EXPORT LumoraTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY "${LUMORA_INCLUDE_DIR}/lumora" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
        FILES_MATCHING PATTERN "*.h")

set(lumora_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/Lumora")
install(EXPORT LumoraTargets NAMESPACE Lumora:: DESTINATION "${lumora_cmake_dir}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/LumoraConfig.cmake.in"
                              "${CMAKE_BINARY_DIR}/LumoraConfig.cmake"
                              INSTALL_DESTINATION "${lumora_cmake_dir}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/LumoraConfigVersion.cmake"
                                 VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/LumoraConfig.cmake" "${CMAKE_BINARY_DIR}/LumoraConfigVersion.cmake"
        DESTINATION "${lumora_cmake_dir}")

# The pkg-config file names the prefix relative to its own folder (${pcfiledir}).
file(RELATIVE_PATH lumora_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" lumora_pc_to_prefix "${lumora_pc_to_prefix}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/lumora.pc.in" "${CMAKE_BINARY_DIR}/lumora.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/lumora.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
