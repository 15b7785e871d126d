#include "server/admin.hpp"

#include "server/access_log.hpp"
#include "server/options.hpp"
#include "server/routes.hpp"
#include "server/sqlite_store.hpp"
#include "server/store.hpp"
#include "server/submission.hpp"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::size_t kMaxReasonBytes = 500;
constexpr std::size_t kMaxActorBytes = 64;
constexpr std::size_t kMaxNumberDigits = 18;

void complain(const std::string& text) { writeLogLine("frostlyn-scored admin: " + text); }

// The store's own failure is not the data's answer: a script may try again.
int refusedStatus(const std::string& error) {
  return error.starts_with("storage") ? kAdminNoStore : kAdminRefused;
}

const AdminSubcommand* findSubcommand(std::string_view name) {
  const auto found = std::find_if(std::begin(kAdminSubcommands), std::end(kAdminSubcommands),
                                  [&](const AdminSubcommand& s) { return name == s.name; });
  return found == std::end(kAdminSubcommands) ? nullptr : found;
}

std::optional<ModerationAction> actionOf(std::string_view subcommand) {
  for (const ModerationAction action : {ModerationAction::HideGame, ModerationAction::HideName,
                                        ModerationAction::BanName, ModerationAction::BanAddress}) {
    if (actionName(action) == subcommand) {
      return action;
    }
  }
  return std::nullopt;
}

// A positive number in plain digits, or nothing.
std::optional<std::int64_t> positiveNumber(std::string_view text) {
  if (text.empty() || text.size() > kMaxNumberDigits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const std::int64_t number = std::stoll(std::string(text));
  return number > 0 ? std::optional(number) : std::nullopt;
}

// An address in the form the server sees a client's: IPv4 dotted, IPv6 as inet_ntop writes it
// (an IPv4-mapped IPv6 address is its IPv4 one); nothing when it is no address.
std::optional<std::string> canonicalAddress(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  std::array<char, INET6_ADDRSTRLEN> written{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, written.data(), written.size());
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) {
    return std::nullopt;
  }
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    return inet_ntop(AF_INET, v6.s6_addr + 12, written.data(), written.size());
  }
  return inet_ntop(AF_INET6, &v6, written.data(), written.size());
}

// The person at the terminal, also under sudo; else the user running this.
std::string loginName() {
  if (const char* login = ::getlogin(); login != nullptr && *login != '\0') {
    return login;
  }
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_name != nullptr) {
    return user->pw_name;
  }
  return "uid " + std::to_string(::getuid());
}

// An option's value, from "--db X" or "--db=X"; false when `arg` is not that option.
bool takeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& option,
               std::optional<std::string>& value, std::string& error) {
  if (args[i].starts_with(option + "=")) {
    value = args[i].substr(option.size() + 1);
    return true;
  }
  if (args[i] != option) {
    return false;
  }
  if (i + 1 >= args.size()) {
    error = option + " wants a value";
  } else {
    value = args[++i];
  }
  return true;
}

struct RawArgs {
  std::vector<std::string> words;
  std::optional<std::string> database;
  std::optional<std::string> reason;
  std::optional<std::string> actor;
  bool help = false;
};

bool splitArgs(const std::vector<std::string>& args, RawArgs& raw, std::string& error) {
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    if (takeValue(args, i, "--db", raw.database, error) ||
        takeValue(args, i, "--reason", raw.reason, error) || takeValue(args, i, "--by", raw.actor, error)) {
      continue;
    }
    if (args[i] == "--help" || args[i] == "-h") {
      raw.help = true;
    } else if (args[i].size() > 1 && args[i].front() == '-') {
      error = "unknown option " + withinLine(args[i]);
    } else {
      raw.words.push_back(args[i]);
    }
  }
  return error.empty();
}

// The operand, checked and normalised for its subcommand; false and `error` when it is wrong.
bool checkOperand(AdminRequest& request, std::string& error) {
  const std::string& sub = request.subcommand;
  const std::string shown = withinLine(request.operand);
  if (sub == "hide-game" || sub == "undo" || sub == "log") {
    const std::optional<std::int64_t> number = positiveNumber(request.operand);
    if (sub == "log" && request.operand.empty()) {
      request.number = kDefaultLogEntries;
    } else if (!number || (sub == "log" && *number > kMaxLogEntries)) {
      error = sub == "hide-game" ? "\"" + shown + "\" is no game number (1, 2, ...)"
              : sub == "undo"    ? "\"" + shown + "\" is no log entry's number (1, 2, ...)"
                                 : "the count is 1 to " + std::to_string(kMaxLogEntries);
    } else {
      request.number = *number;
    }
    return error.empty();
  }
  if (sub == "ban-address") {
    const std::optional<std::string> address = canonicalAddress(request.operand);
    if (!address) {
      error = "\"" + shown + "\" is no IPv4 or IPv6 address";
    }
    request.operand = address.value_or("");
    return error.empty();
  }
  const std::optional<std::string> name = acceptableName(request.operand);
  if (!name) {
    error = "\"" + shown + "\" is no name a player can submit under";
  }
  request.operand = name.value_or("");
  return error.empty();
}

bool checkReasonAndActor(AdminRequest& request, const RawArgs& raw, std::string& error) {
  // An undo changes what players see as much as an action does: it is logged the same way.
  const bool logged = request.subcommand != "log";
  if (logged && (!raw.reason || raw.reason->find_first_not_of(" \t") == std::string::npos)) {
    error = request.subcommand + " wants --reason TEXT: the log keeps why";
  } else if (!logged && (raw.reason || raw.actor)) {
    error = request.subcommand + " takes neither --reason nor --by";
  } else if (raw.reason && raw.reason->size() > kMaxReasonBytes) {
    error = "the reason is longer than " + std::to_string(kMaxReasonBytes) + " bytes";
  } else if (raw.actor && (raw.actor->empty() || raw.actor->size() > kMaxActorBytes)) {
    error = "--by wants a name of 1 to " + std::to_string(kMaxActorBytes) + " bytes";
  }
  request.reason = raw.reason.value_or("");
  request.actor = raw.actor ? *raw.actor : logged ? loginName() : "";
  return error.empty();
}

bool checkDatabase(AdminRequest& request, const RawArgs& raw, std::string& error) {
  request.database = raw.database.value_or(ServerOptions{}.database);
  if (request.database.empty() || storeKindOf(request.database) == StoreKind::Unusable) {
    error = "--db " + (request.database.empty() ? std::string("\"\"") : describeStore(request.database)) +
            " is neither a PostgreSQL database nor an SQLite file";
  }
  return error.empty();
}

// --- Running

// A database a newer server made is refused before the store opens it: opening would already
// change it (its journal mode), and only that newer server knows what else its schema needs.
bool sqliteSchemaKnown(const std::string& path) {
  std::string error;
  const Connection db = openConnection(path, SQLITE_OPEN_READONLY, error);
  const std::optional<int> version = db ? sqliteSchemaVersion(db.get()) : std::nullopt;
  if (!version) {
    complain("cannot read " + withinLine(path) + ": " + (db ? sqlite3_errmsg(db.get()) : error));
  } else if (*version > kSchemaVersion) {
    complain(withinLine(path) + " has schema " + std::to_string(*version) + ", newer than this program's " +
             std::to_string(kSchemaVersion) + "; use the frostlyn-scored that made it (nothing was changed)");
  }
  return version && *version <= kSchemaVersion;
}

// The store, or nothing after saying why. A missing SQLite file is not made: a typo in --db must
// not moderate a new, empty database.
std::optional<Store> openForAdmin(const std::string& database) {
  std::error_code ignored;
  if (storeKindOf(database) == StoreKind::SqliteFile && !std::filesystem::exists(database, ignored)) {
    complain("no database at " + withinLine(database) + " (the server makes it when it first starts)");
    return std::nullopt;
  }
  if (storeKindOf(database) == StoreKind::SqliteFile && !sqliteSchemaKnown(database)) {
    return std::nullopt;
  }
  std::string error;
  std::optional<Store> store = openStore(database, error);
  if (!store) {
    complain("cannot open " + describeStore(database) + ": " + error);
  }
  return store;
}

int runAction(Store& store, const AdminRequest& request, ModerationAction action) {
  std::string error;
  const std::string target =
      action == ModerationAction::HideGame ? std::to_string(request.number) : request.operand;
  const std::optional<std::int64_t> entry =
      moderate(store, action, target, request.actor, request.reason, wallClockSeconds(), error);
  if (!entry) {
    complain(request.subcommand + " " + withinLine(target) + " refused: " + error);
    return refusedStatus(error);
  }
  std::printf("entry %lld: %s %s, by %s: %s\n", static_cast<long long>(*entry), request.subcommand.c_str(),
              withinLine(target).c_str(), withinLine(request.actor).c_str(),
              withinLine(request.reason).c_str());
  return kAdminDone;
}

int runUndo(Store& store, const AdminRequest& request) {
  std::string error;
  if (!undoModeration(store, request.number, request.actor, request.reason, wallClockSeconds(), error)) {
    complain("cannot undo entry " + std::to_string(request.number) + ": " + error);
    return refusedStatus(error);
  }
  std::printf("entry %lld undone, by %s: %s\n", static_cast<long long>(request.number),
              withinLine(request.actor).c_str(), withinLine(request.reason).c_str());
  return kAdminDone;
}

int runLog(Store& store, const AdminRequest& request) {
  const std::optional<std::vector<ModerationEntry>> entries =
      moderationLog(store, static_cast<int>(request.number));
  if (!entries) {
    complain("cannot read the log of " + describeStore(request.database));
    return kAdminNoStore;
  }
  std::printf("%s", entries->empty() ? "the log is empty\n" : moderationTable(*entries).c_str());
  return kAdminDone;
}

int runRequest(Store& store, const AdminRequest& request) {
  if (const std::optional<ModerationAction> action = actionOf(request.subcommand)) {
    return runAction(store, request, *action);
  }
  return request.subcommand == "undo" ? runUndo(store, request) : runLog(store, request);
}

// --- The log's table

std::string utcTime(std::int64_t seconds) {
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm parts{};
  std::array<char, 32> text{};
  if (::gmtime_r(&at, &parts) == nullptr ||
      std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text.data();
}

// Characters as a terminal shows them: UTF-8 continuation bytes take no column.
std::size_t columns(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The action's who and why, then its undo's; a free text last, where its length harms no column.
constexpr std::array<const char*, 9> kLogHeadings{"ENTRY",  "TIME (UTC)", "ACTION",    "TARGET",     "BY",
                                                  "REASON", "UNDONE",     "UNDONE BY", "UNDO REASON"};
using LogRow = std::array<std::string, kLogHeadings.size()>;

LogRow logRow(const ModerationEntry& entry) {
  const bool undone = entry.undoneAt != 0;
  return {std::to_string(entry.id),
          utcTime(entry.at),
          std::string(actionName(entry.action)),
          withinLine(entry.target),
          withinLine(entry.actor),
          withinLine(entry.reason),
          undone ? utcTime(entry.undoneAt) : "-",
          undone ? withinLine(entry.undoneBy) : "-",
          undone ? withinLine(entry.undoReason) : "-"};
}

} // namespace

std::optional<AdminRequest> parseAdminArgs(const std::vector<std::string>& args, std::string& error) {
  RawArgs raw;
  AdminRequest request;
  if (!splitArgs(args, raw, error)) {
    return std::nullopt;
  }
  if (raw.help) {
    request.help = true;
    return request;
  }
  if (raw.words.empty()) {
    error = "which subcommand? hide-game, hide-name, ban-name, ban-address, undo or log";
    return std::nullopt;
  }
  const AdminSubcommand* sub = findSubcommand(raw.words.front());
  const bool optional = sub != nullptr && sub->operand[0] == '[';
  if (sub == nullptr) {
    error = "unknown subcommand \"" + withinLine(raw.words.front()) + "\"";
  } else if (raw.words.size() > 2) {
    error = std::string(sub->name) + " takes one " + sub->operand + ", not \"" + withinLine(raw.words[2]) +
            "\" too";
  } else if (raw.words.size() < 2 && !optional) {
    error = std::string(sub->name) + " wants its " + sub->operand;
  }
  if (!error.empty()) {
    return std::nullopt;
  }
  request.subcommand = sub->name;
  request.operand = raw.words.size() == 2 ? raw.words[1] : "";
  if (!checkOperand(request, error) || !checkReasonAndActor(request, raw, error) ||
      !checkDatabase(request, raw, error)) {
    return std::nullopt;
  }
  return request;
}

int runAdminCommand(const std::vector<std::string>& args) {
  std::string error;
  const std::optional<AdminRequest> request = parseAdminArgs(args, error);
  if (!request) {
    complain(error + "\n" + adminUsageLine());
    return kAdminUsage;
  }
  if (request->help) {
    std::printf("%s", adminHelpText().c_str());
    return kAdminDone;
  }
  std::optional<Store> store = openForAdmin(request->database);
  if (!store) {
    return kAdminNoStore;
  }
  const int status = runRequest(*store, *request);
  closeStore(*store);
  return status;
}

std::string moderationTable(const std::vector<ModerationEntry>& entries) {
  std::vector<LogRow> rows{LogRow{}};
  std::copy(kLogHeadings.begin(), kLogHeadings.end(), rows.front().begin());
  std::transform(entries.begin(), entries.end(), std::back_inserter(rows), logRow);
  std::array<std::size_t, kLogHeadings.size()> widths{};
  for (const LogRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], columns(row[i]));
    }
  }
  std::string table;
  for (const LogRow& row : rows) {
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      table += row[i] + std::string(widths[i] - columns(row[i]) + 2, ' ');
    }
    table += row.back() + "\n";
  }
  return table;
}

std::string adminUsageLine() {
  return "usage: frostlyn-scored admin SUBCOMMAND [OPERAND] [--db LOCATION] [--reason TEXT] [--by WHO]";
}

std::string adminHelpText() {
  std::string text = adminUsageLine() +
                     "\n\nModeration on the database a server runs on; every action is logged with who and "
                     "why.\n\nSubcommands:\n";
  for (const AdminSubcommand& sub : kAdminSubcommands) {
    const std::string head = std::string(sub.name) + " " + sub.operand;
    text += "  " + head + std::string(head.size() < 22 ? 22 - head.size() : 1, ' ') + sub.summary + "\n";
  }
  return text + "\nOptions:\n"
                "  --db LOCATION         the server's --db: an SQLite file or a PostgreSQL database\n"
                "  --reason TEXT         why; required for every action and undo (not for log)\n"
                "  --by WHO              who acts or undoes, for the log (default: your login name)\n"
                "  --help                this text\n"
                "\nExit status: 0 done, 1 refused (no such game or entry, already in force), 2 wrong\n"
                "command line, 3 the database could not be opened or failed.\n";
}
