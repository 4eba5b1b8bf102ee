# What `cmake --install` puts where on Linux: the plug-ins in the folders
# hosts scan, qorv-render with its manual page, and the documents. Only what
# a user runs; no tests, benchmarks or build tools.
#
# Plug-in folders are <prefix>/lib/<format>, never the multiarch libdir:
# hosts look in /usr/lib/vst, /usr/lib/lv2, /usr/lib/clap and /usr/lib/vst3
# (and the same under /usr/local, and ~/.local for a user's own prefix).
#
# Components: vst, vst-lookahead (Qorv Lookahead's VST 2.4 module), lv2, clap,
# vst3, render, doc.

set(CMAKE_INSTALL_DOCDIR share/doc/qorv CACHE PATH "Documentation (share/doc/qorv)")
include(GNUInstallDirs)

set(QORV_INSTALL_PLUGIN_ROOT lib)
# Directories 755 and plug-in libraries 644 whatever the builder's umask: a
# library needs no execute bit to be loaded, and Debian expects neither more
# nor less.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(qorv_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# CMake makes the folders it installs into with the mode above less the
# umask, so under a strict one (077) /usr/local/lib/vst would be root's
# alone and no host would find Qorv. Each component's folders that are
# missing are made first, here, and given 755; folders already there are
# left as they are.
install(CODE [[
function(qorv_make_folder dir)
  if(IS_ABSOLUTE "${dir}")
    set(path "$ENV{DESTDIR}${dir}")
  else()
    set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  get_filename_component(path "${path}" ABSOLUTE)
  string(REPLACE "/" ";" parts "${path}")
  set(walk "")
  foreach(part IN LISTS parts)
    if(NOT part STREQUAL "")
      string(APPEND walk "/${part}")
      if(NOT IS_DIRECTORY "${walk}")
        file(MAKE_DIRECTORY "${walk}")
        file(CHMOD "${walk}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
          GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endif()
  endforeach()
endfunction()
]] ALL_COMPONENTS)
function(qorv_install_folders component)
  foreach(dir IN LISTS ARGN)
    install(CODE "qorv_make_folder(\"${dir}\")" COMPONENT ${component})
  endforeach()
endfunction()

qorv_install_folders(vst ${QORV_INSTALL_PLUGIN_ROOT}/vst)
install(TARGETS qorv
  LIBRARY DESTINATION ${QORV_INSTALL_PLUGIN_ROOT}/vst COMPONENT vst
  PERMISSIONS ${qorv_library_permissions})
# Qorv Lookahead beside it, where the same scan finds it.
qorv_install_folders(vst-lookahead ${QORV_INSTALL_PLUGIN_ROOT}/vst)
install(TARGETS qorv-lookahead
  LIBRARY DESTINATION ${QORV_INSTALL_PLUGIN_ROOT}/vst COMPONENT vst-lookahead
  PERMISSIONS ${qorv_library_permissions})

if(TARGET qorv_lv2)
  set(lv2_dest ${QORV_INSTALL_PLUGIN_ROOT}/lv2/qorv.lv2)
  qorv_install_folders(lv2 ${lv2_dest})
  install(TARGETS qorv_lv2
    LIBRARY DESTINATION ${lv2_dest} COMPONENT lv2 PERMISSIONS ${qorv_library_permissions})
  if(TARGET qorv_lv2_ui)
    install(TARGETS qorv_lv2_ui
      LIBRARY DESTINATION ${lv2_dest} COMPONENT lv2 PERMISSIONS ${qorv_library_permissions})
  endif()
  # The Turtle is written at build time; the libraries come from their targets above.
  install(DIRECTORY ${QORV_LV2_BUNDLE}/ DESTINATION ${lv2_dest} COMPONENT lv2
    FILES_MATCHING PATTERN "*.ttl")
endif()

qorv_install_folders(clap ${QORV_INSTALL_PLUGIN_ROOT}/clap)
install(TARGETS qorv_clap
  LIBRARY DESTINATION ${QORV_INSTALL_PLUGIN_ROOT}/clap COMPONENT clap
  PERMISSIONS ${qorv_library_permissions})

# The VST 3 bundle: the module from its target (so it is stripped and its
# build paths dropped like the others), anything else in the bundle as it is.
if(TARGET qorv_vst3)
  set(vst3_bundle ${CMAKE_BINARY_DIR}/lib/vst3/Qorv.vst3)
  set(vst3_dest ${QORV_INSTALL_PLUGIN_ROOT}/vst3/Qorv.vst3)
  qorv_install_folders(vst3 ${vst3_dest}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux)
  install(TARGETS qorv_vst3
    LIBRARY DESTINATION ${vst3_dest}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux COMPONENT vst3
    PERMISSIONS ${qorv_library_permissions})
  install(DIRECTORY ${vst3_bundle}/ DESTINATION ${vst3_dest} COMPONENT vst3
    PATTERN "*.so" EXCLUDE)
endif()

if(TARGET qorv-render)
  qorv_install_folders(render ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1)
  install(TARGETS qorv-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT render)
  string(TIMESTAMP QORV_MAN_DATE "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH when set
  configure_file(${PROJECT_SOURCE_DIR}/render/qorv-render.1.in
    ${CMAKE_BINARY_DIR}/share/man/man1/qorv-render.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/share/man/man1/qorv-render.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT render)
endif()

qorv_install_folders(doc ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# For the install tests (tests/install/expected-files.sh): what this build
# installs beyond the fixed list, one option a line.
set(expect_options "")
if(NOT TARGET qorv_lv2_ui)
  list(APPEND expect_options --no-editor)
endif()
if(TARGET qorv_vst3)
  list(APPEND expect_options --vst3-bundle ${CMAKE_BINARY_DIR}/lib/vst3/Qorv.vst3
    --vst3-arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
list(JOIN expect_options "\n" expect_options)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install-expect.txt CONTENT "${expect_options}\n")
