// Mesa unloads its driver at exit while the driver still holds memory it
// allocated; the leak checker then sees that memory as lost. Keeping the driver
// loaded keeps it reachable, so leak checking stays on for every test program.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepGlDriverLoaded {
  KeepGlDriverLoaded() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
      if (dlopen(path, RTLD_NOW | RTLD_NODELETE) != nullptr) {
        return;
      }
    }
  }
} keepGlDriverLoaded;

} // namespace
