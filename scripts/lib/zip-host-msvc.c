/* The smallest host of lib/velmora.lib: compiled for Microsoft's C ABI
 * (clang --target=*-windows-msvc) and linked by lld-link, the linker that
 * takes MSVC's command line, with no C runtime. Its entry calls two exports
 * through the import library; it exits 0 when they answer the null handle. */
#include <velmora/velmora.h>

int Entry(void) {
  return VelmoraPlayerGetVolume(NULL) == 0 && VelmoraStereoIsStarted(NULL) == 0 ? 0 : 3;
}
