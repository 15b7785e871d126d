/*
 * Finds where the local day, week or month begins, and sets the time zone that decides it.
 * setTimeZone checks the name, changes TZ for the whole process and records the name; periodStart
 * then works through the C library's local time. Set the zone before computing any bounds, and
 * before starting threads that use local time, since nothing here locks it.
 */
#include "server/periods.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {

// The position is the Period's value, in both directions: periodName indexes with it and
// periodFromName casts it back.
constexpr std::array<std::string_view, kPeriodCount> kPeriodNames{"day", "week", "month", "all"};
constexpr const char* kZoneFolder = "/usr/share/zoneinfo/";
constexpr std::size_t kLongestZoneName = 128;

std::string& zoneName() {
  static std::string zone = kProcessZone;
  return zone;
}

bool isZoneNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == '-';
}

// A compiled zone file starts with this; the folder also holds tables that are no zone.
bool isZoneFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::array<char, 4> magic{};
  return file.read(magic.data(), magic.size()) && std::string_view(magic.data(), magic.size()) == "TZif";
}

// Midnight at the start of the local calendar day in `local`; mktime finds the offset in force
// then, also on the days summer time starts or ends.
std::int64_t localMidnight(std::tm local) {
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // The flag in `local` belongs to the moment asked about. Kept, it could put midnight an hour off
  // when the clocks changed in between.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

} // namespace

std::string_view periodName(Period period) { return kPeriodNames[static_cast<std::size_t>(period)]; }

std::optional<Period> periodFromName(std::string_view name) {
  for (std::size_t i = 0; i < kPeriodNames.size(); ++i) {
    if (kPeriodNames[i] == name) {
      return static_cast<Period>(i);
    }
  }
  return std::nullopt;
}

std::int64_t periodStart(Period period, std::int64_t at) {
  if (period == Period::All) {
    return 0;
  }
  const auto time = static_cast<std::time_t>(at);
  std::tm local{};
  localtime_r(&time, &local);
  if (period == Period::Week) {
    // Sunday is 0 and gives (0 + 6) % 7 = 6 days back; Wednesday is 3 and gives 2.
    local.tm_mday -= (local.tm_wday + 6) % 7; // days since Monday; mktime carries into the month before
  } else if (period == Period::Month) {
    local.tm_mday = 1;
  }
  return localMidnight(local);
}

bool isZoneName(const std::string& zone) {
  if (zone.empty() || zone.size() > kLongestZoneName || zone.front() == '/' || zone.back() == '/') {
    return false;
  }
  std::size_t partStart = 0;
  // Runs one step past the end so that the last part is checked like those before a slash. "a//b"
  // fails on its empty middle part.
  for (std::size_t i = 0; i <= zone.size(); ++i) {
    if (i == zone.size() || zone[i] == '/') {
      const std::string_view part(zone.data() + partStart, i - partStart);
      if (part.empty() || part == "." || part == "..") {
        return false;
      }
      partStart = i + 1;
    } else if (!isZoneNameCharacter(zone[i])) {
      return false;
    }
  }
  return isZoneFile(kZoneFolder + zone);
}

bool setTimeZone(const std::string& zone) {
  if (!isZoneName(zone)) {
    return false;
  }
  ::setenv("TZ", (std::string(":") + kZoneFolder + zone).c_str(), 1);
  ::tzset();
  // Reached only for an accepted name, so a refused one leaves the earlier zone recorded.
  zoneName() = zone;
  return true;
}

std::string currentTimeZone() { return zoneName(); }
