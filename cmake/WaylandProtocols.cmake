# Client code for Wayland protocols, generated at build time by wayland-scanner.
#
#   qv_wayland_protocols(TARGET XML...)
#       Generates, for each protocol description, the client header "<name>-client-protocol.h" (name:
#       the file's name without .xml) and its glue code, and builds them into TARGET, a static library
#       carrying the include folder and libwayland-client to whatever links it. Descriptions come from
#       wayland-protocols (pkg-config variable pkgdatadir) or are our own (platform/wayland/protocols).
find_package(PkgConfig REQUIRED)
# GLOBAL: the function also serves folders other than the one that includes this file.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
# Both kept in the cache, so that they are seen by every folder that calls the function, not only by
# those below the one that included this file.
pkg_get_variable(_qv_scanner wayland-scanner wayland_scanner)
if(NOT _qv_scanner)
    find_program(_qv_scanner wayland-scanner REQUIRED)
endif()
set(QV_WAYLAND_SCANNER ${_qv_scanner} CACHE INTERNAL "wayland-scanner")
pkg_get_variable(_qv_protocols_dir wayland-protocols pkgdatadir)
set(QV_WAYLAND_PROTOCOLS_DIR ${_qv_protocols_dir} CACHE INTERNAL "wayland-protocols' descriptions")

function(qv_wayland_protocols target)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-protocols)
    file(MAKE_DIRECTORY ${out})
    set(sources "")
    foreach(xml IN LISTS ARGN)
        get_filename_component(name ${xml} NAME_WE)
        add_custom_command(OUTPUT ${out}/${name}-client-protocol.h
            COMMAND ${QV_WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client-protocol.h
            DEPENDS ${xml} VERBATIM)
        add_custom_command(OUTPUT ${out}/${name}-protocol.c
            COMMAND ${QV_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
            DEPENDS ${xml} VERBATIM)
        list(APPEND sources ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c)
    endforeach()
    add_library(${target} STATIC ${sources})
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${target} SYSTEM PUBLIC ${out})
    target_link_libraries(${target} PUBLIC PkgConfig::WAYLAND_CLIENT)
endfunction()
