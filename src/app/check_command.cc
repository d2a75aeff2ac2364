// `zorvik check`: reads ZORVIK.CFG and names, once each, the problems a
// sysop wants to know before the first run, changing nothing (not even the
// log). The configuration is read straight into the Profile, never through
// LoadSettings, which would write a cleaned-up file back.
#include "app/check_command.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "core/address.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

// Every key the program reads or writes, per section kind. A key outside
// these lists is read by nothing: most often a misspelt one.
const std::vector<std::string_view> kMainKeys = {
    "HoldDir",       "DupeDir",       "SYSOP",          "RAIDALIAS",   "DEFAULTORIGIN",
    "DEFAULTSUBJECT", "CHRS", "ADDRESS",      "AKA",            "HELPFILE",    "LOGFILE",
    "ECHOTOSS",      "DEFAULTHEADER", "DEFAULTFOOTER",  "KILLONERROR", "LOWDISKLIMIT",
    "DEFAULTMSGLEN", "MISC",          "INBOUND",        "HatchDir",    "NETMAIL",
    "Notify",        "DOMAIN",        "DownLoadCounter", "KillFileExt", "RESCANOLDEST",
    "MaxDescLen",    "IGNOREMSGFROM", "MailerBase",     "Passthru",    "NewAreas",
    "TempDir",       "ZIP",           "LZH",            "ARJ",         "RAR",
    "OrphanWait",    "UnpackMaxFiles", "UnpackMaxKB",
};
const std::vector<std::string_view> kMaxctlKeys = {
    "MAX_VERSION",  "MAX_LOCAL",  "MAX_UPLOAD",   "MAX_START",     "MAX_DEFAULT_ACCESS",
    "MAX_EXCLUDE",  "MAX_SYSOP",  "MAX_ASSISTSYSOP", "MAX_CLERK",  "MAX_EXTRA",
    "MAX_FAVORED",  "MAX_PRIVIL", "MAX_WORTHY",   "MAX_NORMAL",    "MAX_LIMITED",
    "MAX_DISGRACE", "MAX_DEMOTED", "MAX_TWIT",    "MAX_TRANSIENT", "MAX_TXTLINE_1",
    "MAX_TXTLINE_2",
};
const std::vector<std::string_view> kAreaKeys = {
    "Path", "Desc", "Group", "Downlinks", "Uplinks", "Flags", "Announce", "UseAka", "Outdated",
};
const std::vector<std::string_view> kGroupKeys = {"ZoneInfo", "DupeGroups", "Desc"};
const std::vector<std::string_view> kDownlinkKeys = {"Password", "Groups", "Flags", "Via"};
const std::vector<std::string_view> kUplinkKeys = {
    "Password", "Flags",    "Autocreate", "AutoCreateDir", "NewAreaStyle",
    "Groups",   "Desc",     "Announce",   "UseAka",        "Downlinks",
};
const std::vector<std::string_view> kAnnounceKeys = {
    "PATH", "AREA", "Origin", "Subject", "To", "Aka", "HEADER", "FOOTER", "MaxMsgLen", "BlockMode",
};

// Words accepted in an area's Flags; an uplink's Flags may use them too.
const std::vector<std::string_view> kAreaFlags = {
    "Pass", "NoDupeChk", "Crc32", "HighBit", "NoReplace", "TrueDate", "Diz", "NoLdesc", "MoveDup",
    "PassThr", "LongNames",
};
// Words accepted in a downlink's or uplink's Flags.
const std::vector<std::string_view> kNodeFlags = {
    "TinySeen", "FileOnly", "NoLdesc", "Hold", "Normal", "Crash", "Direct", "Immediate",
    "AkaMatch", "KillS", "NoPassThru",
};

// The [MAIN] keys naming one directory each, and those naming a list.
const std::vector<std::string_view> kMainDirectoryKeys = {
    "HoldDir", "DupeDir", "HatchDir", "MailerBase", "Passthru", "NewAreas", "TempDir",
};

// Case-insensitive linear search; an empty list matches nothing, which is how CheckFlags ignores
// alsoKnown for areas and downlinks.
bool IsOneOf(std::string_view word, const std::vector<std::string_view>& words) {
  for (std::string_view known : words) {
    if (EqualsNoCase(word, known))
      return true;
  }
  return false;
}

// A text shorter than the prefix is false before substr is reached.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Words of a value, split at blanks, tabs, line ends and (for Flags) commas.
std::vector<std::string> Words(std::string_view value, bool commas) {
  // Runs of separators collapse: " a,,b " with commas gives {"a","b"}. An all-blank value gives an
  // empty vector, which callers treat like an unset key.
  std::vector<std::string> words;
  std::string word;
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || (commas && c == ',')) {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// Returns the first entry whose key matches in any case; a later duplicate key is never seen by
// the value checks, though CheckKeys still visits every entry.
const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key) {
  for (const ProfileEntry& entry : section.entries) {
    if (EqualsNoCase(entry.key, key))
      return &entry;
  }
  return nullptr;
}

// An absent key and a key with no value both give nullopt.
std::optional<std::string> Value(const ProfileSection& section, std::string_view key) {
  const ProfileEntry* entry = FindEntry(section, key);
  if (entry == nullptr || !entry->value)
    return std::nullopt;
  return entry->value;
}

// Drops one trailing slash so "dir/" and "dir" are the same text in checkedDirs_; a lone "/" is
// kept, and "a//" loses only one slash.
std::string StripTrailingSlash(std::string path) {
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Walks every Profile section in file order and collects problem lines, each distinct text once.
class ConfigurationCheck {
 public:
  // Reads the global Profile, which must already be loaded; FindConfigurationProblems builds a
  // fresh object per call so the sets start empty.
  std::vector<std::string> Run() {
    for (const ProfileSection& section : Profile.sections)
      CheckSection(section);
    return problems_;
  }

 private:
  void Report(const ProfileSection& section, const std::string& text) {
    Add("[" + section.name + "] " + text);
  }
  // Duplicates are dropped by exact text: the same unknown key twice in one section gives one
  // line, but in two sections two lines, since the section name is part of it.
  void Add(const std::string& line) {
    if (reported_.insert(line).second)
      problems_.push_back(line);
  }

  void CheckSection(const ProfileSection& section) {
    const std::string& name = section.name;
    // The pseudo section is skipped entirely; none of its entries is checked.
    if (name == kPseudoSectionName)
      return;
    // Kinds are told apart by case-insensitive name prefixes; a section matching none, such as a
    // misspelt header, gets no line. "Announce" has no trailing blank, so any name starting with
    // it matches.
    if (EqualsNoCase(name, "MAIN")) {
      CheckKeys(section, kMainKeys);
      CheckMainDirectories(section);
    } else if (EqualsNoCase(name, "MAXCTL")) {
      CheckKeys(section, kMaxctlKeys);
    } else if (StartsWithNoCase(name, "AREA ")) {
      CheckKeys(section, kAreaKeys);
      // Areas take only area flags; the empty alsoKnown adds nothing.
      CheckFlags(section, kAreaFlags, {});
      CheckAreaGroup(section);
      if (std::optional<std::string> path = Value(section, "Path"))
        CheckDirectory(section, "Path", StripTrailingSlash(*path));
    } else if (StartsWithNoCase(name, "GROUP ")) {
      CheckKeys(section, kGroupKeys);
    } else if (StartsWithNoCase(name, "DOWNLINK ")) {
      CheckKeys(section, kDownlinkKeys);
      CheckFlags(section, kNodeFlags, {});
      std::optional<std::string> password = Value(section, "Password");
      // A Password made only of blanks counts as missing.
      if (!password || Words(*password, false).empty())
        Report(section, "downlink without Password");
    } else if (StartsWithNoCase(name, "UPLINK ")) {
      CheckKeys(section, kUplinkKeys);
      // An uplink's Flags are its own and those of the areas it creates.
      CheckFlags(section, kNodeFlags, kAreaFlags);
      if (std::optional<std::string> dir = Value(section, "AutoCreateDir"))
        CheckDirectory(section, "AutoCreateDir", StripTrailingSlash(*dir));
    } else if (StartsWithNoCase(name, "Announce")) {
      CheckKeys(section, kAnnounceKeys);
      CheckAnnounceAreas(section);
    }
  }

  void CheckKeys(const ProfileSection& section, const std::vector<std::string_view>& known) {
    for (const ProfileEntry& entry : section.entries) {
      if (!IsOneOf(entry.key, known))
        Report(section, "unknown key '" + entry.key + "'");
    }
  }

  void CheckFlags(const ProfileSection& section, const std::vector<std::string_view>& known,
                  const std::vector<std::string_view>& alsoKnown) {
    std::optional<std::string> flags = Value(section, "Flags");
    if (!flags)
      return;
    for (const std::string& word : Words(*flags, true)) {
      if (!IsOneOf(word, known) && !IsOneOf(word, alsoKnown))
        Report(section, "Flags: unknown word '" + word + "'");
    }
  }

  void CheckAreaGroup(const ProfileSection& section) {
    std::optional<std::string> group = Value(section, "Group");
    if (!group)
      return;
    std::vector<std::string> words = Words(*group, false);
    if (words.empty())
      return;
    // Only the first word of Group is checked; it must match a "GROUP name" section in any case.
    if (!ProfileHasSection("GROUP " + words.front()))
      Report(section, "Group: group '" + words.front() + "' does not exist");
  }

  static bool ProfileHasSection(const std::string& name) {
    for (const ProfileSection& section : Profile.sections) {
      if (EqualsNoCase(section.name, name))
        return true;
    }
    return false;
  }

  // INBOUND may list several directories and each is checked; the single-directory keys below
  // check only their first word.
  void CheckMainDirectories(const ProfileSection& section) {
    if (std::optional<std::string> inbound = Value(section, "INBOUND")) {
      for (const std::string& dir : Words(*inbound, false))
        CheckDirectory(section, "INBOUND", StripTrailingSlash(dir));
    }
    for (std::string_view key : kMainDirectoryKeys) {
      std::optional<std::string> dir = Value(section, key);
      if (dir && !Words(*dir, false).empty())
        CheckDirectory(section, key, StripTrailingSlash(Words(*dir, false).front()));
    }
    if (std::optional<std::string> domains = Value(section, "DOMAIN")) {
      std::vector<std::string> words = Words(*domains, false);
      // Words 0, 2, 4 and so on are checked as directories; the word after each is not.
      for (std::size_t i = 0; i < words.size(); i += 2)
        CheckDirectory(section, "DOMAIN", StripTrailingSlash(words[i]));
    }
    // The netmail folders are where the mailer or tosser puts the requests:
    // one that is not there is a wrong path, whatever the writer creates.
    if (std::optional<std::string> netmail = Value(section, "NETMAIL")) {
      for (const std::string& base : Words(*netmail, false)) {
        // A leading '$' marks a Squish base and goes through CheckMessageBase; other words are
        // plain folders.
        if (base.front() == '$') {
          CheckMessageBase(section, "NETMAIL", base);
        } else {
          CheckDirectory(section, "NETMAIL", StripTrailingSlash(base));
        }
      }
    }
    if (std::optional<std::string> notify = Value(section, "Notify")) {
      std::vector<std::string> words = Words(*notify, false);
      // Only the first word of Notify names a base.
      if (!words.empty())
        CheckMessageBase(section, "Notify", words.front());
    }
  }

  void CheckAnnounceAreas(const ProfileSection& section) {
    if (std::optional<std::string> area = Value(section, "AREA")) {
      std::vector<std::string> words = Words(*area, false);
      // AREA holds tag and base pairs; an odd last word is a tag without a base. "A x B" checks x
      // for A and reports B.
      for (std::size_t i = 0; i < words.size(); i += 2) {
        if (i + 1 == words.size()) {
          Report(section, "AREA: echo tag '" + words[i] + "' has no message area");
        } else {
          CheckMessageBase(section, "AREA " + words[i], words[i + 1]);
        }
      }
    } else if (std::optional<std::string> path = Value(section, "PATH")) {
      std::vector<std::string> words = Words(*path, false);
      if (!words.empty())
        CheckMessageBase(section, "PATH", words.front());
    }
  }

  // A message base is created on first use, so what must exist is the
  // directory that holds it: the folder of a *.msg base when it is there
  // already, else the folder's parent; the directory of a Squish base.
  void CheckMessageBase(const ProfileSection& section, std::string_view what,
                        const std::string& base) {
    // Strips the '$' and checks the directory that holds the rest: "$/msg/net" checks "/msg".
    if (base.front() == '$') {
      CheckDirectory(section, what, DirName(base.substr(1)));
      return;
    }
    const std::string folder = StripTrailingSlash(base);
    // A folder not there yet is accepted when its parent is usable; an existing folder must itself
    // be usable.
    if (ExamineDirectory(folder) == DirectoryState::Missing) {
      CheckDirectory(section, what, DirName(folder));
    } else {
      CheckDirectory(section, what, folder);
    }
  }

  // One line per directory: a directory named by several keys is reported
  // at the first.
  void CheckDirectory(const ProfileSection& section, std::string_view what,
                      const std::string& dir) {
    // Each directory text is examined once per run: another key naming it adds no line, even in
    // another section. The compare is by text, so "./in" and "in" are checked separately.
    if (!checkedDirs_.insert(dir).second)
      return;
    std::string reason;
    const char* problem = nullptr;
    // Only Usable passes; any other state becomes one line, with ExamineDirectory's reason in
    // parentheses when it gives one.
    switch (ExamineDirectory(dir, &reason)) {
      case DirectoryState::Usable:
        return;
      case DirectoryState::Missing:
        problem = "does not exist";
        break;
      case DirectoryState::NotDirectory:
        problem = "is not a directory";
        break;
      case DirectoryState::NotWritable:
        problem = "cannot be written";
        break;
      case DirectoryState::Unreadable:
        problem = "cannot be examined";
        break;
    }
    std::string line = std::string(what) + ": directory " + dir + " " + problem;
    if (!reason.empty())
      line += " (" + reason + ")";
    Report(section, line);
  }

  // Lines in the order found, which is file order since sections are walked in Profile order.
  std::vector<std::string> problems_;
  // Every line already added, for Add's duplicate test.
  std::set<std::string> reported_;
  // Directory texts examined so far, shared across all sections.
  std::set<std::string> checkedDirs_;
};

}  // namespace

std::vector<std::string> FindConfigurationProblems() {
  return ConfigurationCheck().Run();
}

// Exit code 1 when the file cannot be read or any problem is found, 0 otherwise.
int CheckCommand() {
  std::string err;
  if (!ProfileLoad(ConfigPath, &err)) {
    std::fprintf(stderr, "Error: cannot read the configuration (%s)\n", err.c_str());
    return 1;
  }
  std::vector<std::string> problems = FindConfigurationProblems();
  for (const std::string& problem : problems)
    std::printf("%s\n", problem.c_str());
  if (problems.empty()) {
    std::printf("%s: no problems found\n", ConfigPath.c_str());
    return 0;
  }
  // "1 problem" but "2 problems": the s is added for any count other than one.
  std::printf("%s: %zu problem%s found\n", ConfigPath.c_str(), problems.size(),
              problems.size() == 1 ? "" : "s");
  return 1;
}

}  // namespace zorvik
