# A plug-in library as hosts load it: no "lib" prefix, symbols hidden but for
# what the export list names, and on ELF every symbol resolved when linking,
# so that a missing one fails the build rather than the host's dlopen.
# KEEP_LOADED, for modules with the editor: its libraries (cairo, pixman,
# fontconfig) set up global state once and never release it, so a host that
# unloaded and reloaded the plug-in would leak it each time; staying loaded
# keeps them loaded once.
#
#   qorv_plugin_module(<target> [EXPORTS <version script>] [KEEP_LOADED])
#
# On Windows the DLL's exports are the format's own; EXPORTS and KEEP_LOADED
# do not apply.
function(qorv_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "KEEP_LOADED" "EXPORTS" "")
  set_target_properties(${target} PROPERTIES PREFIX ""
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    return()
  endif()
  if(NOT arg_EXPORTS)
    message(FATAL_ERROR "qorv_plugin_module(${target}): EXPORTS names the version script")
  endif()
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${arg_EXPORTS} -Wl,--no-undefined -Wl,-z,defs)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS})
  if(arg_KEEP_LOADED)
    target_link_options(${target} PRIVATE -Wl,-z,nodelete)
  endif()
endfunction()
