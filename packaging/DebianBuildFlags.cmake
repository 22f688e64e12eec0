# Debian's hardening flags, as dpkg-buildflags hands them to every package
# of the distribution: _FORTIFY_SOURCE, the strong stack protector, format
# checks, read-only relocations with immediate binding, and PIE. The build
# type keeps deciding optimisation and debug information (-g and -O2 are
# stripped), and the reproducible-build path maps are left out so that
# sources and debug information keep their real paths.
#
# On by default where it can work: fortify needs an optimising build, and the
# sanitizers bring their own checks, which fortify would hide.
set(kp_hardening_default ON)
if(KP_SANITIZE OR KP_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(kp_hardening_default OFF)
endif()
option(KP_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ${kp_hardening_default})

if(KP_HARDENING)
  find_program(KP_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT KP_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "KP_HARDENING needs dpkg-buildflags (package dpkg-dev), or configure with -DKP_HARDENING=OFF")
  endif()
  set(kp_flag_env
    "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
    "DEB_CXXFLAGS_MAINT_STRIP=-g -O2")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${kp_flag_env} ${KP_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE kp_flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(kp_hardening_${kind} UNIX_COMMAND "${kp_flags}")
  endforeach()
  add_compile_options(${kp_hardening_CPPFLAGS} ${kp_hardening_CXXFLAGS})
  add_link_options(${kp_hardening_LDFLAGS})
  message(STATUS "Hardening: ${kp_hardening_CPPFLAGS};${kp_hardening_CXXFLAGS}; link: ${kp_hardening_LDFLAGS}")

  # PIE at link time too, not only as the compiler's default.
  include(CheckPIESupported)
  check_pie_supported()
endif()
