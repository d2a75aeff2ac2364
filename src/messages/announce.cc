#include "messages/announce.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/address.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/text.h"
#include "messages/kept_announcements.h"
#include "messages/post_message.h"
#include "platform/fs.h"

namespace zorvik {
namespace {

std::vector<AnnounceEntry> announceList;

constexpr std::size_t kDescriptionWidth = 54;
constexpr std::string_view kEntryIndent = "                        ";  // 24 blanks
constexpr std::size_t kSubjectWidth = 60;
constexpr std::size_t kMaxAreaPairs = 31;
constexpr long kMinMsgLen = 2000;
constexpr long kMaxMsgLen = 64000;
constexpr std::string_view kRule =
    " -----------------------------------------------------------------------------\r";
constexpr std::string_view kContinued = "(...)\r\r";
// An entry never takes more than this, whatever its description holds.
constexpr std::size_t kMaxEntryText = 4095;
// What a part holds besides its entries and the sysop's own texts: a block
// title and rule, the block end, "(...)", the tear line and the origin line's
// frame. MaxMsgLen is at least 2000, so an entry always keeps room.
constexpr std::size_t kFramingRoom = 512;

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsWhiteSpace(text[i]))
      ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsWhiteSpace(text[i]))
      ++i;
    if (i > start)
      words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Where the next description line ends and how much text it uses up (the
// line plus the break that ended it).
struct LineCut {
  std::size_t lineLength;
  std::size_t consumed;
};

LineCut NextDescriptionLine(std::string_view rest) {
  // A break within the first 54 characters ends the line there; one at the
  // 55th would otherwise ride along as white space, so it ends the line too.
  // CR LF counts as one break, so DOS text gets no empty lines.
  const std::size_t scan = std::min(rest.size(), kDescriptionWidth + 1);
  for (std::size_t i = 0; i < scan; ++i) {
    if (rest[i] == '\r' || rest[i] == '\n') {
      std::size_t consumed = i + 1;
      if (rest[i] == '\r' && consumed < rest.size() && rest[consumed] == '\n')
        ++consumed;
      return {i, consumed};
    }
  }
  if (rest.size() <= kDescriptionWidth)
    return {rest.size(), rest.size()};
  if (IsWhiteSpace(rest[kDescriptionWidth]))
    return {kDescriptionWidth + 1, kDescriptionWidth + 1};
  // Back to the last white space among characters 2 to 54, which stays at the
  // end of the line; a word without any is cut hard after 55 characters.
  for (std::size_t i = kDescriptionWidth - 1; i >= 1; --i) {
    if (IsWhiteSpace(rest[i]))
      return {i + 1, i + 1};
  }
  return {kDescriptionWidth + 1, kDescriptionWidth + 1};
}

std::size_t EntryLimit(std::size_t maxMsgLen) {
  return std::min(kMaxEntryText, std::max(maxMsgLen, 2 * kFramingRoom) - kFramingRoom);
}

bool CarriesTag(const AnnounceEntry& entry, const std::vector<std::string>& tagWords) {
  for (const std::string& tag : entry.announceTags) {
    for (const std::string& word : tagWords) {
      if (EqualsNoCase(tag, word))
        return true;
    }
  }
  return false;
}

std::string BlockTitle(const AnnounceLayout& layout, const AnnounceBlockSource& block) {
  std::string desc = block.desc.empty() ? " " : block.desc;
  std::replace(desc.begin(), desc.end(), '\n', ' ');
  std::string title = layout.groupMode
                          ? FormatText(" Group : %-14s %-53.53s", " ", desc.c_str())
                          : FormatText(" Area : %-15s %-53.53s",
                                   std::string(SkipWhiteSpace(block.key)).c_str(), desc.c_str());
  title += '\r';
  title += kRule;
  return title;
}

std::string BlockEnd(std::int64_t bytes, int files) {
  return std::string(kRule) + FormatText("             %10lld Bytes in %d File(s)\r\r",
                                     static_cast<long long>(bytes), files);
}

// Builds the message parts of one announcement; see ComposeAnnouncement.
class AnnouncementComposer {
 public:
  AnnouncementComposer(const AnnounceLayout& layout, const std::vector<AnnounceEntry>& entries)
      : layout_(layout), first_(entries.data()) {
    // The entries of this announcement by area tag (or group), in list order,
    // so that each block finds its files without walking the whole list.
    const std::vector<std::string> tagWords = SplitWords(layout.announceTag);
    for (const AnnounceEntry& entry : entries) {
      if (!CarriesTag(entry, tagWords))
        continue;
      byKey_[ToLowerAscii(layout.groupMode ? entry.group : entry.areaTag)].push_back(&entry);
    }
    opening_ = layout.header ? *layout.header + "\r" : std::string(" \r");
    closing_ = layout.footer.value_or("") + "\r" + kTearLine + "\r" +
               FormatText(" * Origin: %s (%s)\r", layout.origin.c_str(), layout.akaText.c_str());
    StartPart();
  }

  void AddBlock(const AnnounceBlockSource& block) {
    const auto found = byKey_.find(ToLowerAscii(SkipWhiteSpace(block.key)));
    if (found == byKey_.end())
      return;
    const std::vector<const AnnounceEntry*>& matching = found->second;
    std::int64_t blockBytes = 0;
    int blockFiles = 0;
    const std::string title = BlockTitle(layout_, block);
    body_ += title;
    for (std::size_t i = 0; i < matching.size(); ++i) {
      const AnnounceEntry& entry = *matching[i];
      pending_ = true;
      blockBytes += entry.size;
      totalBytes_ += entry.size;
      ++blockFiles;
      ++totalFiles_;
      // One entry never fills more than a message of its own less the room
      // of the block framing, so a part stays within twice MaxMsgLen (the
      // header, footer and origin texts aside).
      body_ += FormatAnnounceEntry(entry.fileName, entry.size, entry.description,
                                   EntryLimit(layout_.maxMsgLen));
      partEntries_.push_back(static_cast<std::size_t>(&entry - first_));
      if (body_.size() <= layout_.maxMsgLen)
        continue;
      const bool moreInBlock = i + 1 < matching.size();
      body_ += BlockEnd(blockBytes, blockFiles);
      if (moreInBlock)
        body_ += kContinued;
      body_ += closing_;
      Emit(/*closedEarly=*/true);
      pending_ = false;
      blockBytes = 0;
      blockFiles = 0;
      StartPart();
      if (moreInBlock)
        body_ += title;
    }
    if (pending_)
      body_ += BlockEnd(blockBytes, blockFiles);
  }

  std::vector<AnnouncePart> Finish() {
    if (pending_) {
      if (totalFiles_ != 0) {
        body_ += FormatText(" Total : %lld Byte(s) in %ld File(s)\r\r",
                        static_cast<long long>(totalBytes_), totalFiles_);
      }
      body_ += closing_;
      Emit(/*closedEarly=*/false);
    }
    return std::move(parts_);
  }

 private:
  void StartPart() {
    // A part is closed once it passes MaxMsgLen; room for twice that spares
    // the copies of a growing string.
    body_.reserve(2 * layout_.maxMsgLen);
    body_ = opening_;
  }

  void Emit(bool closedEarly) {
    std::string subject = layout_.subject.substr(0, kSubjectWidth);
    if (closedEarly || partNumber_ > 1)
      subject += FormatText(" (%d)", partNumber_);
    ++partNumber_;
    parts_.push_back({std::move(subject), std::move(body_), std::move(partEntries_)});
    body_.clear();
    partEntries_.clear();
  }

  const AnnounceLayout& layout_;
  const AnnounceEntry* first_;
  std::vector<std::size_t> partEntries_;
  std::unordered_map<std::string, std::vector<const AnnounceEntry*>> byKey_;
  std::string opening_;
  std::string closing_;
  std::string body_;
  bool pending_ = false;
  int partNumber_ = 1;
  std::int64_t totalBytes_ = 0;
  long totalFiles_ = 0;
  std::vector<AnnouncePart> parts_;
};

// ---- Reading one Announce section ----------------------------------------------

struct AreaPair {
  std::string tag;
  std::string path;
};

struct AnnounceTarget {
  std::optional<std::string> path;  // PATH, used only without AREA
  bool useAreaPairs = false;        // AREA given: its pairs, PATH ignored
  std::vector<AreaPair> pairs;
};

std::vector<AreaPair> ParseAreaPairs(std::string value) {
  std::replace_if(
      value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  const std::vector<std::string> words = SplitWords(value);
  std::vector<AreaPair> pairs;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
    if (pairs.size() == kMaxAreaPairs)
      ReportFatal("Too many announceareas");
    pairs.push_back({words[i], words[i + 1]});
  }
  return pairs;
}

// HEADER or FOOTER: the key's file, else the default's; a key whose file
// cannot be read gives no text, without falling back to the default.
std::optional<std::string> LoadFrame(std::string_view key,
                                     const std::optional<std::string>& defaultName) {
  std::optional<std::string> name = ProfileGetValue(key);
  if (!name)
    name = defaultName;
  if (!name || name->empty())
    return std::nullopt;
  return ReadWholeTextFile(*name);
}

std::size_t ReadMaxMsgLen(const std::string& announceTag) {
  const std::optional<std::string> value = ProfileGetValue("MaxMsgLen");
  if (!value)
    return MainSettings.defaultMsgLen;
  const long length = ParseDecimal(*value);
  if (length < kMinMsgLen || length > kMaxMsgLen) {
    LogAndPrint(FormatText("MaxMsgLen '%s' in AnnounceArea '%s' out of range !", value->c_str(),
                       announceTag.c_str()));
    return MainSettings.defaultMsgLen;
  }
  return static_cast<std::size_t>(length);
}

bool ReadGroupMode() {
  const std::optional<std::string> value = ProfileGetValue("BlockMode");
  if (!value || StrFindNoCase(*value, "Area"))
    return false;
  if (!StrFindNoCase(*value, "Group")) {
    std::printf("Illegal argument in CFG:  BlockMode '%s' !\n", value->c_str());
  }
  return true;
}

std::vector<AnnounceBlockSource> ReadBlockSources(bool groupMode) {
  const std::string_view prefix = groupMode ? "GROUP" : "AREA";
  const std::size_t keyStart = groupMode ? 6 : 5;
  std::vector<AnnounceBlockSource> blocks;
  for (bool ok = ProfileSelectFirstSection(prefix); ok; ok = ProfileSelectNextSection(prefix)) {
    const std::string name = ProfileCurrentSectionName().value_or("");
    AnnounceBlockSource block;
    block.key = name.size() > keyStart ? name.substr(keyStart) : std::string();
    block.desc = ProfileGetValue("Desc").value_or(" ");
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// One message area of an announcement: the echo tag for the echotoss log
// and the area path.
struct AnnounceArea {
  std::string tag;
  std::string path;
};

std::vector<AnnounceArea> TargetAreas(const AnnounceTarget& target,
                                      const std::string& announceTag) {
  if (!target.useAreaPairs)
    return {{announceTag, *target.path}};
  std::vector<AnnounceArea> areas;
  for (const AreaPair& pair : target.pairs)
    areas.push_back({pair.tag, pair.path});
  return areas;
}

// The state of one WriteAnnouncements call: the records kept from earlier
// runs, those to keep for the next one, and the areas that failed.
struct AnnounceRun {
  std::vector<KeptAnnouncement> earlier;
  std::vector<bool> earlierTaken;  // parallel to earlier: handled by a section
  std::vector<KeptAnnouncement> keep;
  std::set<std::string> failedAreas;
};

// The earlier records of this section for area, tagged so that the section
// selects them again, followed by this run's entries.
std::vector<AnnounceEntry> EntriesFor(AnnounceRun* run, const std::string& sectionName,
                                      const std::string& announceTag,
                                      const std::vector<AnnounceArea>& areas,
                                      const AnnounceArea& area) {
  std::vector<AnnounceEntry> entries;
  const std::vector<std::string> tagWords = SplitWords(announceTag);
  for (std::size_t i = 0; i < run->earlier.size(); ++i) {
    const KeptAnnouncement& k = run->earlier[i];
    if (!EqualsNoCase(k.section, sectionName))
      continue;
    // Records of an area no longer configured go to every area of the
    // section: the sysop moved the echo, the files are still due.
    const bool stillConfigured = std::any_of(
        areas.begin(), areas.end(), [&](const AnnounceArea& a) { return a.path == k.target; });
    if (stillConfigured && k.target != area.path)
      continue;
    run->earlierTaken[i] = true;
    entries.push_back(k.entry);
    entries.back().announceTags = tagWords;
  }
  entries.insert(entries.end(), announceList.begin(), announceList.end());
  return entries;
}

// Writes one part into area; true when written. A failed area is not tried
// again in this run: a base locked by a tosser stays locked for a while, and
// each try would wait for it again.
bool PostToArea(AnnounceRun* run, const AnnouncePart& part, const AnnounceArea& area,
                const std::string& toName, FidoAddress aka) {
  if (run->failedAreas.count(area.path) != 0)
    return false;
  if (PostAreaMessage(MainSettings.sysopName, toName, part.subject, area.path, part.body, aka,
                      MainSettings.mainAddress, false)) {
    return true;
  }
  run->failedAreas.insert(area.path);
  return false;
}

void KeepPart(AnnounceRun* run, const std::string& sectionName, const AnnounceArea& area,
              const AnnouncePart& part, const std::vector<AnnounceEntry>& entries) {
  for (std::size_t index : part.entries)
    run->keep.push_back({sectionName, area.path, entries[index]});
}

void PostAnnouncement(AnnounceRun* run, const std::string& sectionName,
                      const AnnounceLayout& layout, const std::vector<AnnounceArea>& areas,
                      const std::string& toName, FidoAddress aka) {
  const std::vector<AnnounceBlockSource> blocks = ReadBlockSources(layout.groupMode);
  // Every area gets the same messages unless records were kept for it.
  std::vector<std::vector<AnnounceEntry>> entries;
  std::vector<std::vector<AnnouncePart>> parts;
  std::size_t partCount = 0;
  for (const AnnounceArea& area : areas) {
    entries.push_back(EntriesFor(run, sectionName, layout.announceTag, areas, area));
    if (entries.size() > 1 && entries.back().size() == entries.front().size() &&
        entries.back().size() == announceList.size()) {
      parts.push_back(parts.front());
    } else {
      parts.push_back(ComposeAnnouncement(layout, blocks, entries.back()));
    }
    partCount = std::max(partCount, parts.back().size());
  }
  // Part by part, each into every area, as the tosser expects them.
  std::vector<std::size_t> unwritten(areas.size(), 0);
  for (std::size_t p = 0; p < partCount; ++p) {
    for (std::size_t a = 0; a < areas.size(); ++a) {
      if (p >= parts[a].size())
        continue;
      if (PostToArea(run, parts[a][p], areas[a], toName, aka)) {
        EchotossLogAppend(areas[a].tag);
        Errorlevel |= kErrorlevelAnnounce;
      } else {
        KeepPart(run, sectionName, areas[a], parts[a][p], entries[a]);
        unwritten[a] += parts[a][p].entries.size();
      }
    }
  }
  for (std::size_t a = 0; a < areas.size(); ++a) {
    if (unwritten[a] == 0)
      continue;
    LogAndPrint(FormatText("Announcement of %zu file(s) in %s kept for the next run",
                           unwritten[a], areas[a].path.c_str()));
  }
}

void WriteOneAnnouncement(AnnounceRun* run, const std::string& sectionName) {
  if (!ProfileSelectSection(sectionName))
    return;
  const std::string announceTag = sectionName.size() > 9 ? sectionName.substr(9) : std::string();
  AnnounceTarget target;
  target.path = ProfileGetValue("PATH");
  const std::optional<std::string> areaValue = ProfileGetValue("AREA");
  if (!target.path && !areaValue)
    return;
  if (target.path && areaValue) {
    LogAndPrint(FormatText("Warning: do not define PATH and AREA statements together in %s",
                       announceTag.c_str()));
  }
  if (areaValue) {
    target.useAreaPairs = true;
    target.pairs = ParseAreaPairs(*areaValue);
  }

  AnnounceLayout layout;
  layout.announceTag = announceTag;
  layout.origin = ProfileGetValue("Origin").value_or(MainSettings.defaultOrigin);
  layout.subject = ProfileGetValue("Subject").value_or(MainSettings.defaultSubject);
  const std::string toName = ProfileGetValue("To").value_or("All");
  layout.akaText = ProfileGetValue("Aka").value_or(MainSettings.mainAddressText);
  FidoAddress aka;
  if (!ParseAddress(layout.akaText, &aka)) {
    const std::string message = FormatText("Illegal Aka for EchoArea '%s'", announceTag.c_str());
    WriteLog(message);
    std::printf("%s \n", message.c_str());
    return;
  }
  layout.header = LoadFrame("HEADER", MainSettings.defaultHeader);
  layout.footer = LoadFrame("FOOTER", MainSettings.defaultFooter);
  layout.maxMsgLen = ReadMaxMsgLen(announceTag);
  layout.groupMode = ReadGroupMode();

  PostAnnouncement(run, sectionName, layout, TargetAreas(target, announceTag), toName, aka);
}

}  // namespace

const std::vector<AnnounceEntry>& AnnounceEntries() {
  return announceList;
}

int AnnounceCollect(std::string_view fileName, std::string_view sizeText,
                    std::string_view description, std::string_view group, std::string_view areaTag,
                    std::string_view announceValue) {
  group = SkipWhiteSpace(group);
  if (group.empty())
    return 0;
  AnnounceEntry entry;
  entry.fileName = fileName;
  entry.size = ParseDecimal(sizeText);
  // A Desc of a megabyte or thirty thousand Ldesc lines must not become a
  // message of that size.
  entry.description = description.substr(0, MainSettings.maxDescLen);
  entry.group = group;
  entry.areaTag = areaTag;
  entry.announceTags = SplitWords(announceValue);
  announceList.push_back(std::move(entry));
  return 1;
}

std::string FormatAnnounceEntry(std::string_view fileName, std::int64_t size,
                                std::string_view description, std::size_t maxLength) {
  std::string text =
      FormatText(" %-12s  %8lld ", std::string(fileName).c_str(), static_cast<long long>(size));
  maxLength = std::max<std::size_t>(maxLength, 26);
  std::string_view rest = description;
  bool firstLine = true;
  do {
    const LineCut cut = NextDescriptionLine(rest);
    std::string line = firstLine ? std::string() : std::string(kEntryIndent);
    line += rest.substr(0, cut.lineLength);
    std::replace(line.begin(), line.end(), '\0', ' ');
    line += '\r';
    if (text.size() + line.size() > maxLength) {
      if (!firstLine)
        break;
      // A first line that does not fit (a name of thousands of characters)
      // is cut short.
      text.resize(std::min(text.size(), maxLength - 1));
      line.resize(maxLength - 1 - text.size());
      line += '\r';
    }
    text += line;
    rest.remove_prefix(cut.consumed);
    firstLine = false;
  } while (!rest.empty());
  return text;
}

std::vector<AnnouncePart> ComposeAnnouncement(const AnnounceLayout& layout,
                                              const std::vector<AnnounceBlockSource>& blocks,
                                              const std::vector<AnnounceEntry>& entries) {
  AnnouncementComposer composer(layout, entries);
  for (const AnnounceBlockSource& block : blocks)
    composer.AddBlock(block);
  return composer.Finish();
}

void WriteAnnouncements() {
  // Collect the names first: composing selects the AREA and GROUP sections.
  std::vector<std::string> sectionNames;
  for (bool ok = ProfileSelectFirstSection("Announce"); ok;
       ok = ProfileSelectNextSection("Announce")) {
    sectionNames.push_back(ProfileCurrentSectionName().value_or(""));
  }
  AnnounceRun run;
  bool keptReadable = true;
  run.earlier = LoadKeptAnnouncements(&keptReadable);
  run.earlierTaken.assign(run.earlier.size(), false);
  for (const std::string& name : sectionNames)
    WriteOneAnnouncement(&run, name);

  // Records no section took: kept while their section exists (it may lack
  // PATH and AREA or have an illegal Aka for now), dropped with a note when
  // the sysop removed it.
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < run.earlier.size(); ++i) {
    if (run.earlierTaken[i])
      continue;
    const std::string& section = run.earlier[i].section;
    const bool exists =
        std::any_of(sectionNames.begin(), sectionNames.end(),
                    [&](const std::string& name) { return EqualsNoCase(name, section); });
    if (exists)
      run.keep.push_back(std::move(run.earlier[i]));
    else
      ++dropped;
  }
  if (dropped != 0) {
    LogAndPrint(FormatText("%zu kept announcement(s) of removed Announce sections dropped",
                           dropped));
  }
  if (keptReadable)
    SaveKeptAnnouncements(run.keep);
}

void EchotossLogAppend(std::string_view tag) {
  if (!MainSettings.echoTossFile)
    return;
  std::string line(tag);
  line += "\r\n";
  if (!AppendRecord(*MainSettings.echoTossFile, line)) {
    const char* message = "Cannot open/create Echotoss-Log !";
    WriteLog(message);
    std::printf("%s \n", message);
  }
}

void ResetAnnouncements() {
  announceList.clear();
}

}  // namespace zorvik
