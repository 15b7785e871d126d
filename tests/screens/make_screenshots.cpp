// Renders one frame of every screen into PNG files for the README.
// Usage: frostlyn_screenshots <output directory>

#include "render/frame.hpp"
#include "support/screen_scenes.hpp"
#include "support/test_support.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  std::filesystem::create_directories(outDir);
  for (const ScreenScene& scene : screenScenes()) {
    auto game = openScene(scene);
    drawFrame(*game);
    const auto path = (outDir / scene.file).string();
    if (!captureWindow(*game).saveToFile(path)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
