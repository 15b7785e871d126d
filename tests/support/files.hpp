#pragma once

// File helpers shared by the tests and the benchmarks: whole files, a scratch
// working directory, a disk that fills up, and the process's peak memory.
// Header-only, so that programs without the test support library (the server's
// tests, the score file's tests, the benchmarks) can use them.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Runs the test in a fresh temporary working directory, removed afterwards.
class ScratchDir {
public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() / ("frostlyn-test-" + std::to_string(entropy()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// A full disk: a small file system of its own (a tmpfs, where root may mount one here) that
// fill() fills up and free() empties again; unmounted when this ends. Without the right to
// mount, mounted() is false and the caller falls back to another way.
class SmallDisk {
public:
  // `options` as for mount(8), e.g. "size=64k,mode=0777".
  SmallDisk(const std::filesystem::path& at, const char* options) : at_(at) {
    std::filesystem::create_directory(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(at_.c_str(), MNT_DETACH);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Takes up every free byte with one file.
  void fill() const {
    const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void free() const { std::filesystem::remove(at_ / "filler"); }

private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// The kilobytes of the process's peak resident memory since the last resetPeakMemory.
inline long peakMemoryKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
