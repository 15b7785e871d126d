// The score file's reader on any bytes: at most the best five, in order, and the same list as formatted
// stream input of an int makes of each line; a saved list reads back as itself.

#include "fuzz_check.hpp"
#include "scores/score_file.hpp"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool sameList(const std::vector<ScoreEntry>& a, const std::vector<ScoreEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ScoreEntry& x, const ScoreEntry& y) {
    return x.score == y.score && x.name == y.name;
  });
}

// The list as the standard library's stream input reads the lines: the reader's rules spelled out.
std::vector<ScoreEntry> referenceRead(const std::string& text) {
  std::vector<ScoreEntry> list;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::istringstream in(line);
    std::int32_t score = 0;
    if (line.size() > kMaxScoreLineBytes || !(in >> score)) {
      continue;
    }
    const auto end = in.eof() ? line.size() : static_cast<std::size_t>(in.tellg());
    std::string name = line.substr(end);
    if (!name.empty() && name.front() == ' ') {
      name.erase(0, 1);
    }
    // What could not be read back once saved is not read at all.
    const std::size_t saved = std::to_string(score).size() + 1 + name.size() + (name.ends_with('\r') ? 1 : 0);
    if (saved <= kMaxScoreLineBytes) {
      list.push_back({name, score});
    }
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
  list.resize(std::min(list.size(), kMaxHighScores));
  return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const std::vector<ScoreEntry> list = readScores(in);

  FUZZ_CHECK(list.size() <= kMaxHighScores);
  FUZZ_CHECK(std::is_sorted(list.begin(), list.end(),
                            [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; }));
  for (const ScoreEntry& entry : list) {
    FUZZ_CHECK(entry.name.find('\n') == std::string::npos);
    FUZZ_CHECK(entry.name.size() < kMaxScoreLineBytes);
  }
  FUZZ_CHECK(sameList(list, referenceRead(text)));

  std::istringstream saved(formatScores(list));
  FUZZ_CHECK(sameList(readScores(saved), list));
  return 0;
}
