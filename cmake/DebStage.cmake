# Run by CPack on the staged files of the Debian package, before packing.
# Binaries are stripped as Debian's dh_strip does: the symbol tables and the
# .comment and .note sections go, the dynamic symbols (the plug-ins' entry
# points) and the build id stay. Manual pages and the changelog are
# compressed with gzip -9n (no name or time stamp, so that two builds give
# the same bytes); a native package's changelog is
# /usr/share/doc/qorv/changelog.gz. Every folder gets 755: CPack makes some
# of them itself, with the packager's umask.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root})
  message(FATAL_ERROR "no staged files in ${root}")
endif()

function(qorv_gzip source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${rc}")
  endif()
  file(CHMOD ${target} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB_RECURSE folders LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(f ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${folders})
  if(IS_DIRECTORY ${f} AND NOT IS_SYMLINK ${f})
    file(CHMOD ${f} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
foreach(f ${files})
  if(IS_SYMLINK ${f})
    continue()
  endif()
  file(READ ${f} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  set(how --remove-section=.comment --remove-section=.note)
  if(NOT f MATCHES "/bin/")
    list(APPEND how --strip-unneeded)
  endif()
  execute_process(COMMAND ${CPACK_QORV_STRIP} ${how} ${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${f}: ${rc}")
  endif()
endforeach()

file(GLOB pages ${root}/share/man/man*/*.[1-9])
foreach(page ${pages})
  qorv_gzip(${page} ${page}.gz)
  file(REMOVE ${page})
endforeach()

qorv_gzip(${CPACK_QORV_CHANGELOG} ${root}/share/doc/qorv/changelog.gz)
