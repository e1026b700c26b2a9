# Debian's build flags for every target: what dpkg-buildflags gives with all
# hardening features (stack protector, _FORTIFY_SOURCE, format-string checks,
# relro and immediate binding with -z now) and its -ffile-prefix-map, so the programs the packages carry are built as Debian
# builds its own. Where dpkg-buildflags is missing, or with
# -DMIRRO_DEBIAN_BUILDFLAGS=OFF (a build without optimization, where
# _FORTIFY_SOURCE has no effect and warns), the tree builds with the
# compiler's defaults. Optimization and debug information stay the build
# type's (RelWithDebInfo unless chosen otherwise).
find_program(MIRRO_DPKG_BUILDFLAGS dpkg-buildflags)
set(default OFF)
if(MIRRO_DPKG_BUILDFLAGS)
  set(default ON)
endif()
option(MIRRO_DEBIAN_BUILDFLAGS "Build with Debian's build flags (dpkg-buildflags)" ${default})

if(MIRRO_DEBIAN_BUILDFLAGS)
  if(NOT MIRRO_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "MIRRO_DEBIAN_BUILDFLAGS is on but dpkg-buildflags is missing (package dpkg-dev)")
  endif()
  # flag: CPPFLAGS, CFLAGS, CXXFLAGS or LDFLAGS; the result as a list
  function(mirro_debian_buildflags flag result)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${MIRRO_DPKG_BUILDFLAGS} --get ${flag}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(value UNIX_COMMAND "${value}")
    # -O and -g are the build type's.
    list(FILTER value EXCLUDE REGEX "^-(O[0-9s]?|g)$")
    set(${result} ${value} PARENT_SCOPE)
  endfunction()
  mirro_debian_buildflags(CPPFLAGS cppflags)
  mirro_debian_buildflags(CFLAGS cflags)
  mirro_debian_buildflags(CXXFLAGS cxxflags)
  mirro_debian_buildflags(LDFLAGS ldflags)
  add_compile_options(${cppflags} "$<$<COMPILE_LANGUAGE:C>:${cflags}>" "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>")
  add_link_options(${ldflags})
  list(JOIN cppflags " " cppflags_text)
  list(JOIN cxxflags " " cxxflags_text)
  list(JOIN ldflags " " ldflags_text)
  message(STATUS "Debian build flags: ${cppflags_text} ${cxxflags_text} ${ldflags_text}")
endif()
