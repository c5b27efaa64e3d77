# libsrtp2 from Debian (libsrtp2-dev), through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PC_LIBSRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
if(NOT TARGET Libsrtp2::libsrtp2)
  add_library(Libsrtp2::libsrtp2 ALIAS PkgConfig::PC_LIBSRTP2)
endif()
