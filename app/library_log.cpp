/*
 * Keeps library messages off the terminal in two separate ways. SFML's error stream is led into a
 * ring buffer that is printed only on SIGABRT, and the process's whole error output can be pointed
 * at /dev/null for a while. The number silenceErrorOutput returns must go to restoreErrorOutput,
 * which closes it.
 */
#include "app/library_log.hpp"

#include <SFML/System/Err.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <streambuf>

namespace {

// The last few kilobytes written to it, kept in a ring without allocating.
class LastWords : public std::streambuf {
public:
  void writeOut(int fd) const {
    // Once the ring has wrapped, next_ is the oldest character; before that the text begins at 0.
    const std::size_t start = wrapped_ ? next_ : 0;
    const std::size_t size = wrapped_ ? text_.size() : next_;
    for (std::size_t i = 0; i < size; ++i) {
      const char c = text_[(start + i) % text_.size()];
      // This runs inside a signal handler, where write is allowed but stdio and allocation are
      // not.
      [[maybe_unused]] const auto written = write(fd, &c, 1);
    }
  }

protected:
  // No put area is ever set, so the stream buffer brings each character here.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      text_[next_] = static_cast<char>(c);
      next_ = (next_ + 1) % text_.size();
      wrapped_ = wrapped_ || next_ == 0;
    }
    return traits_type::not_eof(c);
  }

private:
  std::array<char, 4096> text_{};
  std::size_t next_ = 0;
  bool wrapped_ = false;
};

LastWords lastWords;

extern "C" void showLastWords(int) { lastWords.writeOut(STDERR_FILENO); }

} // namespace

void keepLibraryComplaintsQuiet() {
  ::setenv("ALSOFT_LOGLEVEL", "0", 0);
  sf::err().rdbuf(&lastWords);
  std::signal(SIGABRT, showLastWords);
}

int silenceErrorOutput() {
  // Text already buffered must leave before the descriptor changes, or it would be lost in
  // /dev/null.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || nowhere < 0 || ::dup2(nowhere, STDERR_FILENO) < 0) {
    if (saved >= 0) {
      ::close(saved);
    }
    if (nowhere >= 0) {
      ::close(nowhere);
    }
    return -1;
  }
  ::close(nowhere);
  return saved;
}

void restoreErrorOutput(int saved) {
  if (saved < 0) {
    return;
  }
  // Flushed while still silenced, so that text buffered in between does not appear afterwards.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}
