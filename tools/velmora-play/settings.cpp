/*
 * Moves the demo host's settings between a "key = value" text file, a Settings whose unset fields
 * stay empty, and the Options in use. Reading splits the text into lines and lets a table of
 * handlers check and store each value; the result is then laid over the options the command line
 * did not give. Writing turns the set fields back into text, merges them into the lines already in
 * the file and replaces the file by a rename. The reading table and the list used for writing must
 * agree on key names and value forms, or a written file would not read back.
 */
#include "settings.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>

#include "settings_file.h"
#include "utf16.h"

namespace velmora::play {

namespace {

// The '\r' lets files with CRLF line ends parse, as getline takes off only the '\n'. Blanks inside
// the text stay.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The match is exact and case-sensitive: "Yes" gives nothing and is reported as a bad value.
std::optional<bool> YesNo(const std::string& text) {
  if (text == "yes" || text == "true" || text == "1") return true;
  if (text == "no" || text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<EyeMode> Eye(const std::string& text) {
  if (text == "both") return EyeMode::kBoth;
  if (text == "left") return EyeMode::kLeft;
  if (text == "right") return EyeMode::kRight;
  return std::nullopt;
}

const char* EyeName(EyeMode mode) {
  return mode == EyeMode::kLeft ? "left" : mode == EyeMode::kRight ? "right" : "both";
}

// A refused value leaves `out` as it was, so after "volume = 30" a later "volume = 300" is
// reported and 30 stays.
template <typename T>
bool Keep(const std::optional<T>& value, std::optional<T>& out) {
  if (value) out = value;
  return value.has_value();
}

// Stores the value of one key; false when the value is not accepted.
using KeyHandler = std::function<bool(Settings&, const std::string&)>;

// Built on the first call and returned by reference: ParseSettings compares iterators from two
// calls, which must belong to the same map.
const std::map<std::string, KeyHandler>& Keys() {
  static const std::map<std::string, KeyHandler> keys = {
      {"port",
       [](Settings& s, const std::string& v) {
         // The library takes the name as UTF-16.
         if (v.empty() || !Utf8ToUtf16(v)) return false;
         // The conversion is only a check; the setting keeps the text as it was read.
         s.port = v;
         return true;
       }},
      {"time-offset",
       [](Settings& s, const std::string& v) { return Keep(ParseInt(v, 0, 255), s.timeOffset); }},
      {"transparent",
       [](Settings& s, const std::string& v) {
         return Keep(ParseInt(v, 0, 100), s.transparentPercent);
       }},
      {"swap", [](Settings& s, const std::string& v) { return Keep(YesNo(v), s.swapEyes); }},
      {"eye", [](Settings& s, const std::string& v) { return Keep(Eye(v), s.eyeMode); }},
      {"output",
       [](Settings& s, const std::string& v) { return Keep(OutputModeFromName(v), s.output); }},
      {"volume", [](Settings& s,
                    const std::string& v) { return Keep(ParseInt(v, 0, 100), s.volumePercent); }},
      {"fullscreen",
       [](Settings& s, const std::string& v) { return Keep(YesNo(v), s.fullScreen); }},
      {"sub-lang",
       [](Settings& s, const std::string& v) {
         return Keep(ParseLanguages(v), s.subtitleLanguages);
       }},
      {"sub-depth",
       [](Settings& s, const std::string& v) {
         // In thousandths of a view's width, so the limits are 5% of it either way.
         return Keep(ParseInt(v, -50, 50), s.subtitleDepth);
       }},
  };
  return keys;
}

}  // namespace

// A bad line is noted in `problems` and the rest are still read. Of several good lines for one key
// the last counts. A '#' starts a comment only at the head of a line: "volume = 40 # low" is a bad
// value.
SettingsRead ParseSettings(const std::string& text) {
  SettingsRead read;
  std::istringstream lines(text);
  std::string raw;
  // Blank and comment lines are counted too, so the number in a problem matches the one an editor
  // shows.
  for (int number = 1; std::getline(lines, raw); ++number) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // The first '=' divides the line, so a value may hold more of them: "port = a=b" gives the
    // value "a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      read.problems.push_back(where + "not a 'key = value' line");
      continue;
    }
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    const auto handler = Keys().find(key);
    // Calling the handler is also what stores the value; the branch below runs only when it was
    // refused.
    if (handler == Keys().end()) {
      read.problems.push_back(where + "unknown key '" + key + "'");
    } else if (!handler->second(read.settings, value)) {
      read.problems.push_back(where + "bad value '" + value + "' for '" + key + "'");
    }
  }
  return read;
}

namespace {

// The settings that have a value, as (key, value text), in the file's order.
std::vector<std::pair<std::string, std::string>> Values(const Settings& s) {
  std::vector<std::pair<std::string, std::string>> values;
  const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
  if (s.port) values.emplace_back("port", *s.port);
  if (s.timeOffset) values.emplace_back("time-offset", std::to_string(*s.timeOffset));
  if (s.transparentPercent) {
    values.emplace_back("transparent", std::to_string(*s.transparentPercent));
  }
  if (s.swapEyes) values.emplace_back("swap", yesNo(*s.swapEyes));
  if (s.eyeMode) values.emplace_back("eye", EyeName(*s.eyeMode));
  if (s.output) values.emplace_back("output", OutputModeName(*s.output));
  if (s.volumePercent) values.emplace_back("volume", std::to_string(*s.volumePercent));
  if (s.fullScreen) values.emplace_back("fullscreen", yesNo(*s.fullScreen));
  // ParseLanguages gives nothing for an empty list, so a written "sub-lang = " would come back as
  // a bad value.
  if (s.subtitleLanguages && !s.subtitleLanguages->empty()) {
    std::string list;
    for (const std::string& language : *s.subtitleLanguages) {
      list += (list.empty() ? "" : ",") + language;
    }
    values.emplace_back("sub-lang", list);
  }
  if (s.subtitleDepth) values.emplace_back("sub-depth", std::to_string(*s.subtitleDepth));
  return values;
}

}  // namespace

std::string FormatSettings(const Settings& s) {
  std::string text = "# velmora-play settings: key = value; command-line options win.\n";
  for (const auto& [key, value] : Values(s)) text += key + " = " + value + "\n";
  return text;
}

// Comments, unknown keys, and keys without a value in `s` keep their lines and places. With volume
// 50 and eye left, "# mine\nvolume = 30\nswap = yes" becomes "# mine\nvolume = 50\nswap = yes\neye
// = left\n": volume is replaced where it stands, eye is added at the end.
std::string UpdateSettingsText(const std::string& text, const Settings& s) {
  if (text.empty()) return FormatSettings(s);
  const auto values = Values(s);
  std::vector<bool> written(values.size(), false);
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::string trimmed = Trim(line);
    const size_t equals = trimmed.find('=');
    if (!trimmed.empty() && trimmed[0] != '#' && equals != std::string::npos) {
      const std::string key = Trim(trimmed.substr(0, equals));
      for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].first != key) continue;
        // Every line of the key gets the value (the last one counts when read).
        const bool crlf = !line.empty() && line.back() == '\r';
        // The whole line is rebuilt, so its '\r' has to be put back for a CRLF file to keep its
        // line ends.
        line = key + " = " + values[i].second + (crlf ? "\r" : "");
        written[i] = true;
      }
    }
    out += line;
    if (!lastLine) out += '\n';
    // After a last line without '\n' this passes the text's size and ends the loop; after a final
    // '\n' it equals the size, so no extra empty line is made.
    start = end + 1;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (written[i]) continue;
    // Without this, a key added after an unended last line would run into that line's value.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += values[i].first + " = " + values[i].second + "\n";
  }
  return out;
}

namespace {

// The file `path` names: each link followed in turn (a relative target from
// the link's folder), also to a target that does not exist yet. Empty, with
// `problem` set, when a link cannot be read or the links go round.
std::filesystem::path FollowLinks(const std::filesystem::path& path, std::string& problem) {
  // A count stands in for finding a cycle: a chain of 39 links is still resolved, one of 40 is
  // reported as going round.
  constexpr int kMostLinks = 40;
  std::filesystem::path at = path;
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code ec;
    // False also for a path that does not exist, which is how a link to a file not yet made yields
    // its target.
    if (!std::filesystem::is_symlink(at, ec)) return at;
    const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
    if (ec) {
      problem = "cannot read the link " + at.string() + ": " + ec.message();
      return {};
    }
    // Left as it is, a relative target would be looked up from the working directory instead of
    // the link's folder.
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  problem = "the links from " + path.string() + " go round";
  return {};
}

}  // namespace

// Needs `o.given` filled by ParseOptions first. A setting without a value leaves the option as it
// stands.
void ApplySettings(const Settings& s, Options& o) {
  const auto fromFile = [&](const char* option) { return o.given.count(option) == 0; };
  if (s.port && fromFile("--port")) o.port = *s.port;
  if (s.timeOffset && fromFile("--time-offset")) o.timeOffset = s.timeOffset;
  if (s.transparentPercent && fromFile("--transparent"))
    o.transparentPercent = s.transparentPercent;
  // `given` is not extended here, so Player still treats a swap from the file as a correction to
  // the movie's eye order: "swap = yes" shows a right-first movie unswapped, while --swap shows it
  // swapped.
  if (s.swapEyes && fromFile("--swap")) o.swapEyes = *s.swapEyes;
  if (s.eyeMode && fromFile("--eye")) o.eyeMode = *s.eyeMode;
  if (s.output && fromFile("--output")) o.output = *s.output;
  if (s.volumePercent && fromFile("--volume")) o.volumePercent = s.volumePercent;
  if (s.fullScreen && fromFile("--fullscreen")) o.fullScreen = *s.fullScreen;
  if (s.subtitleLanguages && fromFile("--sub-lang")) o.subtitleLanguages = *s.subtitleLanguages;
  if (s.subtitleDepth && fromFile("--sub-depth")) {
    o.subtitleDepth = *s.subtitleDepth;
    o.subtitleDepthFromFile = true;
  }
}

// No path and no file both give empty settings without a problem, so a first run is silent.
SettingsRead ReadSettingsFile(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::string text;
  SettingsRead read;
  switch (ReadRegularFile(path, text)) {
    case FileRead::kMissing:
      return {};
    case FileRead::kNotRegular:
      read.problems.push_back("not a regular file");
      return read;
    case FileRead::kFailed:
      // On kFailed `text` holds the reason, not the file's contents.
      read.problems.push_back("cannot be read: " + text);
      return read;
    case FileRead::kRead:
      break;
  }
  return ParseSettings(text);
}

bool WriteSettingsFile(const std::filesystem::path& given, const Settings& settings,
                       std::string& error) {
  if (given.empty()) {
    error = "no place for the settings file (set XDG_CONFIG_HOME or HOME, or APPDATA)";
    return false;
  }
  // A link (a dotfiles folder's) keeps pointing at the file, which is
  // replaced, or made where the link points when it is not there yet.
  std::string problem;
  const std::filesystem::path path = FollowLinks(given, problem);
  if (path.empty()) {
    error = problem;
    return false;
  }
  const std::string through =
      path == given ? "" : " (where the link " + given.string() + " points)";
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // The return value would not do as the test: it is false for a folder that is already there,
  // too.
  if (ec) {
    error = "cannot make " + path.parent_path().string() + through + ": " + ec.message();
    return false;
  }
  std::string existing;
  bool existed = false;
  std::filesystem::perms mode = std::filesystem::perms::none;
  switch (ReadRegularFile(path, existing)) {
    case FileRead::kMissing:
      // Empty text makes UpdateSettingsText write a fresh file with its heading line.
      existing.clear();
      break;
    case FileRead::kNotRegular:
      error = path.string() + through + " is not a regular file";
      return false;
    case FileRead::kFailed:
      error = "cannot read " + path.string() + through + ": " + existing;
      return false;
    case FileRead::kRead:
      // On POSIX systems a rename needs write access to the folder, not to the file replaced, so
      // without this question a read-only file would be overwritten.
      if (const auto refusal = WriteRefusal(path)) {
        error = "cannot write " + path.string() + through + ": " + *refusal;
        return false;
      }
      mode = std::filesystem::status(path, ec).permissions();
      existed = !ec;
      break;
  }
  // Written beside it and renamed over it: a failed write leaves the old
  // file. The new one has the old one's mode before it holds anything.
  std::filesystem::path temporary = path;
  // Appended to the name, not as a path part, so the file lies in the same folder and the rename
  // stays within one file system.
  temporary += ".new";
  // A leftover would keep its old mode, and a link there would be written through. Finding nothing
  // to remove is the usual case.
  std::filesystem::remove(temporary, ec);
  {
    // Binary, or Windows would turn each '\n' into "\r\n" and a kept "\r\n" into "\r\r\n".
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // For a new file `mode` is still none, which would take away all access, so that file keeps
    // the mode it was created with.
    if (out && existed) {
      std::filesystem::permissions(temporary, mode, std::filesystem::perm_options::replace, ec);
      // A failed stream ignores the output below, so this case ends in the same cleanup as a
      // failed write.
      if (ec) out.setstate(std::ios::failbit);
    }
    out << UpdateSettingsText(existing, settings);
    // Closed by hand before the test: buffered text is written out here, and a full disk may show
    // only now.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      error = "cannot write " + temporary.string() + through;
      return false;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    error = "cannot write " + path.string() + through + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace velmora::play
