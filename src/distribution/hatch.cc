/*
 * Turns a file placed in the hatch pool into a new TIC for a file area. HatchCommand reads [MAIN]
 * through ReadHatchSettings, checks the command line and the area, and gets the signing address
 * from SigningAddress. It then looks the file up in the pool and takes its CRC-32. The description
 * comes from the pool's FILES.BBS or, failing that, from the first line of the FILE_ID.DIZ, whose
 * lines DizLdescLines also turns into Ldesc lines. The TIC is written into the pool, and only
 * afterwards is the FILES.BBS entry removed.
 */
#include "distribution/hatch.h"

#include <cstdio>
#include <optional>

#include "core/address.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "distribution/command_words.h"
#include "distribution/outbound.h"
#include "listing/files_bbs.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kHatchDirMissing[] = "HatchDir entry missing in CFG !";
constexpr char kTempDirMissing[] = "Temporary directory 'TempDir' missing in CFG !";
constexpr char kTooFewParameters[] = "too few parameters";
constexpr char kHatchFormat[] = "format is \"HATCH FileName[,ReplaceName] AreaTag\"";
constexpr char kUnknownArea[] = "Unknown Area : '%s'\n";
constexpr char kMissingGroup[] = "Missing group entry for '%s'\n";
constexpr char kZoneInfoWithoutAka[] = "ZoneInfo: missing Aka for zone %d in group '%s' \n";
constexpr char kUnknownAka[] = "Unknown Aka '%s' used in area '%s' \n !";
constexpr char kNoHatchPool[] = "Unable to locate Hatchpool-Directory '%s'!\n";
constexpr char kDescFromFilesBbs[] = "Description comes from FILES.BBS\n";
constexpr char kFileNotFound[] = "Error: File '%s' not found !";
constexpr char kFileUnreadable[] = "Error: File '%s' cannot be read !\n";
constexpr char kDescFromDiz[] = "Description comes from FILE_ID.DIZ\n";
constexpr char kDescriptionMissing[] = "Decription missing (no FILES.BBS-entry nor FILE_ID.DIZ) !";
constexpr char kNoDescription[] = "No description";
constexpr char kCannotWriteTic[] = "Error: Cannot create TIC-file '%s' (%s) !\n";
constexpr char kHatched[] = "Hatched '%s' into area '%s' with %s";
constexpr char kPoolListingKept[] =
    "Warning: entry of '%s' not removed from FILES.BBS of the hatch pool (%s)";
constexpr char kCtrlZ = '\x1a';

// The [MAIN] values HatchCommand needs, read once before anything else happens.
struct HatchDirs {
  std::string hatchDir;
  std::string tempDir;
  ArchiverCommands archivers;
};

HatchDirs ReadHatchSettings() {
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  // Before the hatch starts, our own busy flags and temporary files left under MailerBase by
  // killed runs are removed; the selected profile section is kept.
  SweepStaleBusyFlagsOfNode();
  HatchDirs dirs;
  std::optional<std::string> hatchDir = TakeDirectoryValue("HatchDir");
  if (!hatchDir || hatchDir->empty())
    ReportFatal(kHatchDirMissing);
  (void)ProfileSelectSection("MAIN");
  std::optional<std::string> tempDir = TakeDirectoryValue("TempDir");
  if (!tempDir || tempDir->empty())
    ReportFatal(kTempDirMissing);
  (void)ProfileSelectSection("MAIN");
  dirs.hatchDir = std::move(*hatchDir);
  dirs.tempDir = std::move(*tempDir);
  dirs.archivers = {ProfileGetValue("ZIP"), ProfileGetValue("ARJ"), ProfileGetValue("LZH"),
                    ProfileGetValue("RAR")};
  return dirs;
}

// The address that signs the TIC: the main address, or the first AKA of the
// group's ZoneInfo zone, or the area's UseAka when it is one of ours.
FidoAddress SigningAddress(const std::string& areaSection, const std::string& tag) {
  (void)ProfileSelectSection(areaSection);
  const std::string group = ProfileGetValue("Group").value_or("");
  const std::optional<std::string> useAka = ProfileGetValue("UseAka");
  // The group section stays selected afterwards, which is why HatchCommand selects the area again
  // before reading Desc.
  if (!ProfileSelectSection("GROUP " + group))
    RefuseCommand(FormatText(kMissingGroup, areaSection.c_str()));

  FidoAddress signing = MainSettings.mainAddress;
  if (std::optional<std::string> zoneInfo = ProfileGetValue("ZoneInfo")) {
    const long zone = ParseDecimal(*zoneInfo);
    bool found = false;
    // The first AKA in settings order with the ZoneInfo zone wins: with AKAs 1:100/5 and 3:30/3.2,
    // ZoneInfo 1 signs as 1:100/5.
    for (const FidoAddress& aka : MainSettings.akas) {
      if (aka.zone == zone) {
        signing = aka;
        found = true;
        break;
      }
    }
    if (!found)
      RefuseCommand(FormatText(kZoneInfoWithoutAka, static_cast<int>(zone), group.c_str()));
  }
  FidoAddress useAkaAddress;
  // A UseAka text that does not parse is ignored, and the ZoneInfo or main address stands. One
  // that parses must match an address of ours and then overrides ZoneInfo.
  if (useAka && ParseAddress(*useAka, &useAkaAddress)) {
    FidoAddress matched;
    if (!MatchOwnAddress(useAkaAddress, &matched))
      RefuseCommand(FormatText(kUnknownAka, useAka->c_str(), tag.c_str()));
    signing = useAkaAddress;
  }
  return signing;
}

// "Desc" text: leading blanks gone, "No description" when nothing is left.
std::string DescriptionText(std::string_view text) {
  std::string desc = ListedDescription(text);
  return desc.empty() ? kNoDescription : desc;
}

}  // namespace

std::string DizLdescLines(std::string_view diz, std::string* firstLine) {
  firstLine->clear();
  // A Ctrl-Z ends a DOS text file; what follows is no description.
  diz = diz.substr(0, diz.find(kCtrlZ));
  std::string lines;
  bool first = true;
  std::size_t start = 0;
  while (start < diz.size()) {
    std::size_t end = diz.find('\n', start);
    if (end == std::string_view::npos)
      end = diz.size();
    std::string_view line = diz.substr(start, end - start);
    start = end + 1;
    // Drops the CR of CR LF line ends, so a line made only of CRs then counts as empty.
    while (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty())
      continue;
    // The first line becomes the description even when it is too long to fit as an Ldesc line.
    if (first) {
      firstLine->assign(line);
      first = false;
    }
    // Seven covers the "Ldesc " prefix and the LF. The first line that would push the total past
    // the limit ends the list, and shorter lines after it are not tried.
    if (lines.size() + line.size() + 7 > kMaxLongDescChars)
      break;
    lines += "Ldesc ";
    lines += line;
    lines += '\n';
  }
  return lines;
}

// Settings are read before the argument count is checked, so a missing [MAIN], HatchDir or TempDir
// is reported first.
void HatchCommand(int argc, char** argv) {
  const HatchDirs dirs = ReadHatchSettings();
  if (argc < 4)
    ReportFatal(kTooFewParameters);
  // argv[2] is the file word and argv[3] the area tag, which is matched upper-cased.
  const std::string tag = ToUpperAscii(argv[3]);
  FileWord word;
  if (!SplitFileWord(argv[2], &word))
    RefuseCommand(std::string("Error: ") + kHatchFormat + " \n");
  CheckFileWordAndTag(word, tag);

  const std::string areaSection = "AREA " + tag;
  if (!ProfileSelectSection(areaSection))
    RefuseCommand(FormatText(kUnknownArea, tag.c_str()));
  const FidoAddress signing = SigningAddress(areaSection, tag);
  (void)ProfileSelectSection(areaSection);
  const std::optional<std::string> areaDesc = ProfileGetValue("Desc");

  const std::string& pool = dirs.hatchDir;
  // The pool is created when it is missing; only a failed create refuses the hatch.
  if (!IsDirectory(pool) && !MakeDirectories(pool))
    RefuseCommand(FormatText(kNoHatchPool, pool.c_str()));
  const std::optional<std::string> listed = FilesBbsLookup(pool, word.file);
  if (listed)
    std::fputs(kDescFromFilesBbs, stdout);

  // The file name is matched in any letter case.
  const std::optional<std::string> filePath = FindPathNoCase(pool, word.file);
  if (!filePath || !FileExists(*filePath))
    RefuseCommand(FormatText(kFileNotFound, word.file.c_str()));
  const std::optional<std::uint32_t> crc = Crc32OfFile(*filePath);
  if (!crc)
    FailCommand(FormatText(kFileUnreadable, filePath->c_str()));

  TicRecord tic;
  tic.longDescLines = "";
  tic.pathLines = "";
  tic.seenbyLines = "";
  std::string dizFirstLine;
  // The DIZ is looked for even when FILES.BBS has an entry, so its Ldesc lines are sent either
  // way; FILES.BBS wins only for Desc.
  if (std::optional<std::string> diz = ExtractFileIdDiz(*filePath, dirs.archivers, dirs.tempDir))
    tic.longDescLines = DizLdescLines(*diz, &dizFirstLine);
  if (listed) {
    tic.desc = DescriptionText(*listed);
  } else if (!dizFirstLine.empty()) {
    std::fputs(kDescFromDiz, stdout);
    tic.desc = DescriptionText(dizFirstLine);
  } else {
    ReportFatal(kDescriptionMissing);
  }

  // A name that is not 8.3 goes out under a stable 8.3 File name, with the
  // real name in Lfile; the tick run finds the file by either.
  tic.file = TicShortName(word.file);
  // Lfile is set only when the 8.3 name differs from the given one.
  if (*tic.file != word.file) tic.lfile = word.file;
  tic.replaces = word.replaces;
  tic.area = tag;
  tic.areaDesc = areaDesc;
  // The CRC is written as eight upper-case hex digits, so a CRC of 0xBEEF gives 0000BEEF.
  tic.crc = FormatText("%8.8X", static_cast<unsigned>(*crc));
  tic.origin = FormatAddress(signing);
  const std::string ticText =
      TicWrite(tic, signing, "Seenby " + *tic.origin + "\n", kHatchMarker, false, false, Now());

  // The pool's names are read afresh, so the new ZV name avoids any file already there.
  const std::string ticName = NewTempTicName(pool);
  std::string err;
  if (!WriteFileAtomic(JoinPath(pool, ticName), TicFileText(ticText), &err))
    FailCommand(FormatText(kCannotWriteTic, JoinPath(pool, ticName).c_str(), err.c_str()));
  LogAndPrint(FormatText(kHatched, word.file.c_str(), tag.c_str(), ticName.c_str()));

  // Only now that the TIC holds the description may the listing lose it.
  if (listed && !FilesBbsUpdate(pool, std::nullopt, word.file, std::nullopt, 0, false, &err))
    ReportError(FormatText(kPoolListingKept, word.file.c_str(), err.c_str()));
}

}  // namespace zorvik
