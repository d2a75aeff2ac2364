// `max`: writes the file-area control file of the Maximus BBS (FILEAREA.CTL,
// Maximus 2 or 3 syntax) from the area sections, so the BBS offers the areas
// this program keeps. [MAXCTL] chooses the version, numbering, access levels,
// exclusions and fixed lines.
//
// The file is built whole in memory and put in place by one rename, so a
// configuration error or a failed write never empties or truncates the
// FILEAREA.CTL the BBS is reading.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "admin/admin_text.h"
#include "app/commands.h"
#include "core/address.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "platform/fs.h"

namespace zorvik {
namespace {

constexpr char kCreating[] = "Creating Maximus FILEAREA.CTL in File \"%s\" \n";
constexpr char kMaxctlMissing[] = "Error: [MAXCTL]-Section in CFG missing !\n";
constexpr char kCannotCreate[] = "Ausgabedatei \"%s\" kann nicht angelegt werden..\n\n";
constexpr char kAreaLine[] = "Area %s [%s] ";
constexpr char kLevelLine[] = " ---> %s \n";
constexpr char kTagLevel[] = "** Level for area '%s' is '%s' \n";
constexpr char kSkippingArea[] = "** Skipping area '%s'\n";
constexpr char kSkippingGroup[] = "** Skipping area '%s' (member of excluded group '%s')\n";

constexpr char kIndent[] = "        ";
constexpr char kRecordEnd[] = "End Area\n\n";

struct Keywords {
  const char* start;
  const char* access;
  const char* description;
};
constexpr Keywords kMaximus2 = {"Area ", "        FileAccess    ", "        FileInfo      "};
constexpr Keywords kMaximus3 = {"FileArea ", "        Acs           ", "        DESC          "};
constexpr char kUpload[] = "        Upload        ";
constexpr char kDownload[] = "        Download      ";

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
}

// The name of the first level list that holds name as a whole word, in the
// order the lists are searched; none when no list holds it.
std::optional<std::string> AccessLevelFor(std::string_view name) {
  const MainSettingsRecord& s = MainSettings;
  const bool v3 = s.maxVersion3;
  const struct {
    const std::string& list;
    const char* level;
  } levels[] = {
      {s.maxLevelSysop, "Sysop"},
      {s.maxLevelAssistSysop, "Assistsysop"},
      {s.maxLevelClerk, "Clerk"},
      {s.maxLevelExtra, "Extra"},
      {s.maxLevelFavored, "Favored"},
      {s.maxLevelPrivil, "Privil"},
      {s.maxLevelWorthy, "Worthy"},
      {s.maxLevelNormal, "Normal"},
      {s.maxLevelLimited, "Limited"},
      {s.maxLevelDisgrace, v3 ? "Demote" : "Disgrace"},
      {s.maxLevelTwit, v3 ? "Transient" : "Twit"},
  };
  for (const auto& entry : levels) {
    if (ContainsWord(entry.list, name))
      return std::string(entry.level);
  }
  return std::nullopt;
}

struct AreaFileWriter {
  bool quiet = false;
  Keywords keywords = kMaximus2;
  std::int64_t number = 200;  // continues across the written records
  std::string text;

  void AppendRecord(const std::string& level, const std::string& path,
                    const std::string& description) {
    const MainSettingsRecord& s = MainSettings;
    text += keywords.start + std::to_string(number++) + "\n";
    text += keywords.access + level + "\n";
    text += kUpload + s.maxUpload + "\n";
    text += kDownload + path + "\n";
    text += keywords.description + description + "\n";
    for (const std::string* extra : {&s.maxTextLine1, &s.maxTextLine2}) {
      if (!extra->empty())
        text += kIndent + *extra + "\n";
    }
    text += kRecordEnd;
  }

  // One area section (current): its record, or the message why it has none.
  void AddArea() {
    const std::string tag = AreaTag(*ProfileCurrentSectionName());
    std::optional<std::string> groupValue = ProfileGetValue("Group");
    if (!groupValue)
      return;
    const std::string group = ToUpperAscii(*groupValue);
    std::optional<std::string> path = ProfileGetValue("Path");
    if (!path)
      return;
    const std::string description = ProfileGetValue("Desc").value_or(tag);
    const MainSettingsRecord& s = MainSettings;
    const bool groupAllowed = !ContainsWord(s.maxExclude, group);
    std::string groupLevel;
    if (groupAllowed) {
      if (!quiet)
        Print(FormatText(kAreaLine, tag.c_str(), group.c_str()));
      groupLevel = AccessLevelFor(group).value_or(s.maxDefaultAccess);
      if (!quiet)
        Print(FormatText(kLevelLine, groupLevel.c_str()));
    }
    if (groupAllowed && !ContainsWord(s.maxExclude, tag)) {
      std::string level = groupLevel;
      if (std::optional<std::string> tagLevel = AccessLevelFor(tag)) {
        level = *tagLevel;
        if (!quiet)
          Print(FormatText(kTagLevel, tag.c_str(), level.c_str()));
      }
      AppendRecord(level, OneLine(*path), OneLine(description));
      return;
    }
    if (quiet)
      return;
    if (groupAllowed) {
      Print(FormatText(kSkippingArea, tag.c_str()));
    } else {
      Print(FormatText(kSkippingGroup, tag.c_str(), group.c_str()));
    }
  }
};

// LF line ends become CR LF, as the file format has them; CR LF already
// present stays.
std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

void MaxCommand(int argc, char** argv) {
  const std::string outputName = argv[2];
  AreaFileWriter writer;
  if (argc >= 4)
    writer.quiet = EqualsNoCase(argv[3], "-q");
  Print(FormatText(kCreating, outputName.c_str()));

  MainSettings.maxLocal.clear();
  MainSettings.maxStart = 200;
  if (!LoadSettings("MAXCTL"))
    RefuseCommand(kMaxctlMissing);
  writer.keywords = MainSettings.maxVersion3 ? kMaximus3 : kMaximus2;
  writer.number = MainSettings.maxStart;
  if (!MainSettings.maxLocal.empty()) {
    TextFileBuffer local = LoadTextFile(MainSettings.maxLocal);
    writer.text = local.text;
    (void)CloseTextFile(local);
  }
  for (bool ok = ProfileSelectFirstSection(kAreaSectionPrefix); ok;
       ok = ProfileSelectNextSection(kAreaSectionPrefix)) {
    writer.AddArea();
  }

  const std::string target = PathForWrite(DirName(outputName), BaseName(outputName));
  std::string err;
  if (!WriteFileAtomic(target, WithCrLf(writer.text), &err))
    FailCommand(FormatText(kCannotCreate, outputName.c_str()));
}

}  // namespace zorvik
