# Run by CPack on the finished Debian package. CPack adds postinst and postrm
# scripts that call ldconfig for any library in a folder under /usr/lib,
# which here are the plug-in folders: those are not in the linker's path, so
# the calls do nothing, and Debian replaced such calls by triggers long ago.
# The package is packed again without them; nothing else changes.

foreach(deb ${CPACK_PACKAGE_FILES})
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(dir ${deb}.tree)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND dpkg-deb -R ${deb} ${dir} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb}: ${rc}")
  endif()
  set(changed OFF)
  foreach(script postinst postrm)
    if(NOT EXISTS ${dir}/DEBIAN/${script})
      continue()
    endif()
    set(changed ON)
    file(READ ${dir}/DEBIAN/${script} text)
    if(NOT text MATCHES "^#!/bin/sh\n+set -e\n+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n*$")
      message(FATAL_ERROR "${script} does more than call ldconfig:\n${text}")
    endif()
    file(REMOVE ${dir}/DEBIAN/${script})
  endforeach()
  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${dir} ${deb}
      OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb -b ${deb}: ${rc}")
    endif()
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()
