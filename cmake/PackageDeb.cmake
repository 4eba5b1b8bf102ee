# The Debian package, made by CPack from the install rules (cmake/Install.cmake):
# `cpack -G DEB` in a build folder (scripts/package.sh does it) gives
# qorv_<version>_<arch>.deb with the prefix /usr: amd64 from the native
# build, arm64 from the cross build (preset package-arm64).

set(QORV_PACKAGE_VERSION ${PROJECT_VERSION} CACHE STRING "The Debian package's version")
set(QORV_PACKAGE_MAINTAINER "Qorv developers <dev@qorv.invalid>" CACHE STRING
  "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorv)
set(CPACK_PACKAGE_VENDOR Tellvane)
set(CPACK_PACKAGE_VERSION ${QORV_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped in the stage, as Debian strips (cmake/DebStage.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_QORV_STRIP ${CMAKE_STRIP})
# Packages built in one folder one after the other, each from a fresh stage.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's name of the machine the binaries are for. dpkg-shlibdeps computes
# Depends from the libraries of that architecture (multiarch) and reads them
# with its objdump, which must know the target's ELF.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
  message(FATAL_ERROR "no Debian architecture for ${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QORV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The editor draws its text with a font that fontconfig must find.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
# The formats this build has, as the package lists them.
set(formats "VST 2.4")
set(folders "/usr/lib/vst")
if(TARGET qorv_vst3)
  string(APPEND formats ", VST 3")
  string(APPEND folders ", /usr/lib/vst3")
endif()
if(TARGET qorv_lv2)
  string(APPEND formats ", LV2")
  string(APPEND folders ", /usr/lib/lv2")
endif()
string(APPEND formats ", CLAP")
string(REGEX REPLACE ", ([^,]*)$" " and \\1" folders "${folders}, /usr/lib/clap")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "volume maximizer for 5.1 surround (${formats})
Qorv raises each of up to six channels by a chosen 0 to 24 dB while it stays
within full scale. Every channel is cut into segments at its zero crossings,
each segment gets the largest gain that keeps its own peak at full scale, and
the gain moves between segments along smooth curves, so the waveform keeps
its shape. A small editor window shows one knob and a read-out in decibels.
.
Qorv Lookahead (VST 2.4, /usr/lib/vst/qorv-lookahead.so) runs the same
engine over the whole stream with a lookahead, so its sound does not depend
on the host's buffer size, and follows it with a true-peak ceiling. Its
delay, which hosts compensate, is the lookahead (4096 frames up to 48 kHz,
8192 up to 96 kHz, 16384 above) and the ceiling's few milliseconds.
.
This package holds the plug-in, in the folders that hosts such as Ardour,
REAPER, Bitwig Studio and Qtractor scan, and qorv-render, which renders audio
files through the plug-in and reports their peaks and loudness (EBU R 128).
Plug-in folders: ${folders}.")

# The stage made as Debian wants it (stripped binaries, compressed manual
# page and changelog), and the package without CPack's ldconfig calls.
set(CPACK_QORV_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebStage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebRepack.cmake)

include(CPack)
