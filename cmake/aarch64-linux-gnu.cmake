# Cross build for Linux on ARM64 with Debian's aarch64 GCC and the :arm64
# libraries of this machine (multiarch, scripts/deps.sh arm64): headers come
# from /usr/include, libraries from /usr/lib/aarch64-linux-gnu, so there is
# no sysroot to point at. The test executables run under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${triple}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${triple}-objdump CACHE FILEPATH "")
# The compiler's multiarch folder: find_package and find_library look in
# /usr/lib/aarch64-linux-gnu first.
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# pkg-config reads the arm64 .pc files only (Debian's cross wrapper does the
# same; setting the folders works without it too).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# qemu with the multiarch root: "-L /" makes it take the arm64 loader and C
# library from /lib/aarch64-linux-gnu. The cross toolchain's own folder
# (/usr/aarch64-linux-gnu) holds another loader, and mixing it with the
# multiarch C library hangs every test that loads a plug-in.
find_program(QORV_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QORV_QEMU_AARCH64} -L /)
