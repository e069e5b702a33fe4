# Cross build for 64-bit ARM Linux with Debian's cross compiler, which links
# against its own sysroot. The test libraries come from Debian's arm64
# packages (multiarch, under /usr/lib/aarch64-linux-gnu), and the programs and
# tests run under qemu-user with those packages' loader and C library: the
# libraries must run on the C library they were built with, and the cross
# sysroot's loader with the multiarch C library hangs in the first
# pthread_create.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(CUPIDOMETRON_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CUPIDOMETRON_QEMU_AARCH64})

# pkg-config must describe the arm64 libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
