// Mesa unloads its driver at exit while the driver still holds memory it
// allocated; the leak checker then sees that memory as lost. Keeping the driver
// loaded keeps it reachable, so leak checking stays on for every test program.
//
// The software renderer's raster threads are still winding down when the leak
// checker stops the world at exit, and now and then its tracer crashes on one of
// them. Test programs render on their own thread instead; the pixels are the same.
#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace {

struct KeepGlDriverLoaded {
  KeepGlDriverLoaded() {
    setenv("LP_NUM_THREADS", "0", 0);
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
      if (dlopen(path, RTLD_NOW | RTLD_NODELETE) != nullptr) {
        return;
      }
    }
  }
} keepGlDriverLoaded;

} // namespace
