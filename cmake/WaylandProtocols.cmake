# Wayland client libraries and the protocol code generator. Sets lumivex_wayland_found and offers
# lumivex_wayland_protocols(), which generates a target's client code from protocol definitions
# at build time (the wlroots definitions live in the tree: Debian does not package them).
find_package(PkgConfig QUIET)
set(lumivex_wayland_found OFF)
if(PkgConfig_FOUND)
  pkg_check_modules(WAYLAND_CLIENT QUIET IMPORTED_TARGET wayland-client)
  pkg_check_modules(WAYLAND_SCANNER_PC QUIET wayland-scanner)
  pkg_check_modules(WAYLAND_PROTOCOLS_PC QUIET wayland-protocols)
  if(WAYLAND_CLIENT_FOUND AND WAYLAND_SCANNER_PC_FOUND AND WAYLAND_PROTOCOLS_PC_FOUND)
    pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
    pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
    set(lumivex_wayland_found ON)
  endif()
endif()

# lumivex_wayland_protocols(<static library target> <xml>...): the generated C code is compiled
# into the target, and its headers ("<name>-client-protocol.h") are public.
function(lumivex_wayland_protocols target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-generated)
  file(MAKE_DIRECTORY ${out})
  foreach(xml IN LISTS ARGN)
    get_filename_component(base ${xml} NAME_WE)
    set(header ${out}/${base}-client-protocol.h)
    set(code ${out}/${base}-protocol.c)
    add_custom_command(OUTPUT ${header}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
      DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
      DEPENDS ${xml} VERBATIM)
    # Generated tables: our warning set is for our own code.
    set_source_files_properties(${code} PROPERTIES COMPILE_OPTIONS "-w")
    target_sources(${target} PRIVATE ${header} ${code})
  endforeach()
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()
