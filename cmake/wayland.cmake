# wayland.cmake: the Wayland client libraries and the protocol glue that wayland-scanner
# generates from the protocol files at build time.
#
# vortel_wayland_protocols(<target> <xml>...) makes a static library <target> of the glue
# (the interface tables) of the given protocol files; whoever links it sees the client
# headers, named after the files ("xdg-shell-client-protocol.h").

find_package(PkgConfig REQUIRED)
pkg_check_modules(VORTEL_WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(VORTEL_WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(VORTEL_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT VORTEL_WAYLAND_SCANNER OR NOT VORTEL_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "the Wayland backend needs wayland-scanner (libwayland-bin) and "
    "wayland-protocols")
endif()

function(vortel_wayland_protocols target)
  set(out ${CMAKE_BINARY_DIR}/wayland-glue/${target})
  file(MAKE_DIRECTORY ${out})
  set(sources)
  foreach(xml ${ARGN})
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
      COMMAND ${VORTEL_WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client-protocol.h
      COMMAND ${VORTEL_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
      DEPENDS ${xml} VERBATIM)
    list(APPEND sources ${out}/${name}-protocol.c ${out}/${name}-client-protocol.h)
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} SYSTEM PUBLIC ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::VORTEL_WAYLAND)
endfunction()
