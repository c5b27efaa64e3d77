# libyuv from Debian (libyuv-dev); Debian ships no pkg-config file for it,
# so fall back to the header and library when pkg-config does not know it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_LIBYUV QUIET libyuv)
endif()
find_path(LIBYUV_INCLUDE_DIR libyuv.h HINTS ${PC_LIBYUV_INCLUDE_DIRS})
find_library(LIBYUV_LIBRARY NAMES yuv HINTS ${PC_LIBYUV_LIBRARY_DIRS})
if(NOT LIBYUV_INCLUDE_DIR OR NOT LIBYUV_LIBRARY)
  message(FATAL_ERROR "libyuv not found: run scripts/deps")
endif()
if(NOT TARGET Libyuv::libyuv)
  add_library(Libyuv::libyuv UNKNOWN IMPORTED)
  set_target_properties(Libyuv::libyuv PROPERTIES IMPORTED_LOCATION "${LIBYUV_LIBRARY}"
                                                  INTERFACE_INCLUDE_DIRECTORIES "${LIBYUV_INCLUDE_DIR}")
endif()
