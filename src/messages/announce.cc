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

// One Announce section as read from the profile. Without areas (no PATH
// and no AREA, or an illegal Aka) it writes nothing in this run.
struct SectionPlan {
  std::string name;
  std::vector<std::string> tagWords;
  AnnounceLayout layout;
  std::vector<AnnounceArea> areas;
  std::string toName;
  FidoAddress aka;
};

std::optional<SectionPlan> ReadSectionPlan(const std::string& sectionName) {
  if (!ProfileSelectSection(sectionName))
    return std::nullopt;
  SectionPlan plan;
  plan.name = sectionName;
  const std::string announceTag = sectionName.size() > 9 ? sectionName.substr(9) : std::string();
  plan.tagWords = SplitWords(announceTag);
  AnnounceTarget target;
  target.path = ProfileGetValue("PATH");
  const std::optional<std::string> areaValue = ProfileGetValue("AREA");
  if (!target.path && !areaValue)
    return plan;
  if (target.path && areaValue) {
    LogAndPrint(FormatText("Warning: do not define PATH and AREA statements together in %s",
                           announceTag.c_str()));
  }
  if (areaValue) {
    target.useAreaPairs = true;
    target.pairs = ParseAreaPairs(*areaValue);
  }

  AnnounceLayout& layout = plan.layout;
  layout.announceTag = announceTag;
  layout.origin = ProfileGetValue("Origin").value_or(MainSettings.defaultOrigin);
  layout.subject = ProfileGetValue("Subject").value_or(MainSettings.defaultSubject);
  plan.toName = ProfileGetValue("To").value_or("All");
  layout.akaText = ProfileGetValue("Aka").value_or(MainSettings.mainAddressText);
  if (!ParseAddress(layout.akaText, &plan.aka)) {
    const std::string message = FormatText("Illegal Aka for EchoArea '%s'", announceTag.c_str());
    WriteLog(message);
    std::printf("%s \n", message.c_str());
    return plan;
  }
  layout.header = LoadFrame("HEADER", MainSettings.defaultHeader);
  layout.footer = LoadFrame("FOOTER", MainSettings.defaultFooter);
  layout.maxMsgLen = ReadMaxMsgLen(announceTag);
  layout.groupMode = ReadGroupMode();
  plan.areas = TargetAreas(target, announceTag);
  return plan;
}

// Keys of files whose TIC waits for the next run: their records stay
// pending, so that the run that finishes the TIC finds them on record.
std::set<std::string> heldBackKeys;

// The state of one WriteAnnouncements call: what is on record (HoldDir's
// file and this run's entries), which records are written, the areas that
// failed.
struct AnnounceRun {
  AnnounceStore store;
  std::vector<bool> written;  // parallel to store.records
  std::set<std::string> failedAreas;
  bool storeUsable = true;  // the file could be read and is written back
};

bool SameRecord(const KeptAnnouncement& k, const std::string& section, const std::string& target,
                const std::string& key) {
  return k.entry.key == key && k.target == target && EqualsNoCase(k.section, section);
}

// Writes the store without the written records. false when that failed:
// nothing more may then be written in this run (a message whose intent is
// not on record could be written twice).
bool SaveRun(AnnounceRun* run) {
  if (!run->storeUsable)
    return false;
  AnnounceStore out;
  out.intents = run->store.intents;
  for (std::size_t i = 0; i < run->store.records.size(); ++i) {
    if (!run->written[i])
      out.records.push_back(run->store.records[i]);
  }
  if (SaveAnnounceStore(out))
    return true;
  run->storeUsable = false;
  return false;
}

void MarkWritten(AnnounceRun* run, const std::string& section, const std::string& target,
                 const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < run->store.records.size(); ++i) {
    const KeptAnnouncement& k = run->store.records[i];
    if (std::find(keys.begin(), keys.end(), k.entry.key) != keys.end() &&
        SameRecord(k, section, target, k.entry.key)) {
      run->written[i] = true;
    }
  }
}

// A run cut off while it wrote a part left its intent: the part is written
// when a message with that serial is in the area.
void SettleIntents(AnnounceRun* run) {
  for (const AnnounceIntent& intent : run->store.intents) {
    if (AreaHoldsSerial(intent.target, intent.serial, intent.highestNumber))
      MarkWritten(run, intent.section, intent.target, intent.keys);
  }
  run->store.intents.clear();
}

// Pending records become one record per section and area that lists them.
void DistributePending(AnnounceRun* run, const std::vector<SectionPlan>& plans) {
  std::vector<KeptAnnouncement> records;
  for (KeptAnnouncement& k : run->store.records) {
    if (k.section != kPendingSection || heldBackKeys.count(k.entry.key) != 0) {
      records.push_back(std::move(k));
      continue;
    }
    for (const SectionPlan& plan : plans) {
      if (!CarriesTag(k.entry, plan.tagWords))
        continue;
      for (const AnnounceArea& area : plan.areas)
        records.push_back({plan.name, area.path, k.entry});
    }
  }
  run->store.records = std::move(records);
}

// Gives every record a key, so that an intent can name it: records of older
// versions and entries held in memory only have none.
void KeyEveryRecord(AnnounceRun* run) {
  std::set<std::string> used;
  for (const KeptAnnouncement& k : run->store.records)
    used.insert(k.entry.key);
  unsigned next = 0;
  for (KeptAnnouncement& k : run->store.records) {
    if (!k.entry.key.empty())
      continue;
    std::string key;
    do {
      key = FormatText("K%u", next++);
    } while (used.count(key) != 0);
    used.insert(key);
    k.entry.key = key;
  }
}

// The records the section owes area, as entries tagged so that the section
// selects them, and their places in the store. Records of an area no
// longer configured go to every area of the section: the sysop moved the
// echo, the files are still due.
std::vector<AnnounceEntry> EntriesFor(const AnnounceRun& run, const SectionPlan& plan,
                                      const AnnounceArea& area, std::vector<std::size_t>* places) {
  std::vector<AnnounceEntry> entries;
  for (std::size_t i = 0; i < run.store.records.size(); ++i) {
    const KeptAnnouncement& k = run.store.records[i];
    if (run.written[i] || !EqualsNoCase(k.section, plan.name))
      continue;
    const bool stillConfigured =
        std::any_of(plan.areas.begin(), plan.areas.end(),
                    [&](const AnnounceArea& a) { return a.path == k.target; });
    if (stillConfigured && k.target != area.path)
      continue;
    places->push_back(i);
    entries.push_back(k.entry);
    entries.back().announceTags = plan.tagWords;
  }
  return entries;
}

// Writes one part into area under an intent on record; true when written.
// A failed area is not tried again in this run: a base locked by a tosser
// stays locked for a while, and each try would wait for it again.
bool PostToArea(AnnounceRun* run, const SectionPlan& plan, const AnnounceArea& area,
                const AnnouncePart& part, const std::vector<std::size_t>& places) {
  if (run->failedAreas.count(area.path) != 0)
    return false;
  AnnounceIntent intent;
  intent.section = plan.name;
  intent.target = area.path;
  intent.serial = TakeMessageSerial();
  intent.highestNumber = AreaHighestNumber(area.path);
  for (std::size_t index : part.entries)
    intent.keys.push_back(run->store.records[places[index]].entry.key);
  run->store.intents.push_back(intent);
  if (!SaveRun(run)) {
    run->store.intents.pop_back();
    return false;
  }
  const bool posted =
      PostAreaMessageWithSerial(MainSettings.sysopName, plan.toName, part.subject, area.path,
                                part.body, plan.aka, MainSettings.mainAddress, false,
                                intent.serial);
  run->store.intents.pop_back();
  if (posted) {
    for (std::size_t index : part.entries)
      run->written[places[index]] = true;
  } else {
    run->failedAreas.insert(area.path);
  }
  (void)SaveRun(run);
  return posted;
}

void PostAnnouncement(AnnounceRun* run, const SectionPlan& plan) {
  const std::vector<AnnounceBlockSource> blocks = ReadBlockSources(plan.layout.groupMode);
  std::vector<std::vector<std::size_t>> places(plan.areas.size());
  std::vector<std::vector<AnnouncePart>> parts;
  std::size_t partCount = 0;
  for (std::size_t a = 0; a < plan.areas.size(); ++a) {
    const std::vector<AnnounceEntry> entries = EntriesFor(*run, plan, plan.areas[a], &places[a]);
    parts.push_back(ComposeAnnouncement(plan.layout, blocks, entries));
    partCount = std::max(partCount, parts.back().size());
  }
  // Part by part, each into every area, as the tosser expects them.
  std::vector<std::size_t> unwritten(plan.areas.size(), 0);
  for (std::size_t p = 0; p < partCount; ++p) {
    for (std::size_t a = 0; a < plan.areas.size(); ++a) {
      if (p >= parts[a].size())
        continue;
      if (PostToArea(run, plan, plan.areas[a], parts[a][p], places[a])) {
        EchotossLogAppend(plan.areas[a].tag);
        Errorlevel |= kErrorlevelAnnounce;
      } else {
        unwritten[a] += parts[a][p].entries.size();
      }
    }
  }
  for (std::size_t a = 0; a < plan.areas.size(); ++a) {
    if (unwritten[a] == 0)
      continue;
    LogAndPrint(FormatText("Announcement of %zu file(s) in %s kept for the next run",
                           unwritten[a], plan.areas[a].path.c_str()));
    KeepWorkForNextRun(FormatText("announcements for %s", plan.areas[a].path.c_str()));
  }
}

// Records of sections no longer configured are dropped with a note; those
// of a section that writes nothing in this run stay on record.
void DropRecordsOfRemovedSections(AnnounceRun* run, const std::vector<std::string>& names) {
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < run->store.records.size(); ++i) {
    const std::string& section = run->store.records[i].section;
    if (run->written[i] || section == kPendingSection)
      continue;
    const bool exists =
        std::any_of(names.begin(), names.end(),
                    [&](const std::string& name) { return EqualsNoCase(name, section); });
    if (!exists) {
      run->written[i] = true;
      ++dropped;
    }
  }
  if (dropped != 0) {
    LogAndPrint(FormatText("%zu kept announcement(s) of removed Announce sections dropped",
                           dropped));
  }
}

}  // namespace

const std::vector<AnnounceEntry>& AnnounceEntries() {
  return announceList;
}

namespace {

// The entry AnnounceCollect records, or nullopt when group is empty.
std::optional<AnnounceEntry> MakeEntry(std::string_view fileName, std::string_view sizeText,
                                       std::string_view description, std::string_view group,
                                       std::string_view areaTag, std::string_view announceValue) {
  group = SkipWhiteSpace(group);
  if (group.empty())
    return std::nullopt;
  AnnounceEntry entry;
  entry.fileName = fileName;
  entry.size = ParseDecimal(sizeText);
  // A Desc of a megabyte or thirty thousand Ldesc lines must not become a
  // message of that size.
  entry.description = description.substr(0, MainSettings.maxDescLen);
  entry.group = group;
  entry.areaTag = areaTag;
  entry.announceTags = SplitWords(announceValue);
  return entry;
}

}  // namespace

int AnnounceCollect(std::string_view fileName, std::string_view sizeText,
                    std::string_view description, std::string_view group, std::string_view areaTag,
                    std::string_view announceValue) {
  std::optional<AnnounceEntry> entry =
      MakeEntry(fileName, sizeText, description, group, areaTag, announceValue);
  if (!entry)
    return 0;
  announceList.push_back(std::move(*entry));
  return 1;
}

bool AnnounceRecord(std::string_view fileName, std::string_view sizeText,
                    std::string_view description, std::string_view group,
                    std::string_view areaTag, std::string_view announceValue,
                    std::string_view key, std::string* err) {
  std::optional<AnnounceEntry> entry =
      MakeEntry(fileName, sizeText, description, group, areaTag, announceValue);
  if (!entry)
    return true;
  entry->key = key;
  if (!key.empty() && !AppendPendingAnnouncement(*entry, err))
    return false;
  announceList.push_back(std::move(*entry));
  return true;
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
    // Control characters (a zero byte would end the text for its readers,
    // ^A would start a kludge line) show as blanks.
    std::replace_if(
        line.begin(), line.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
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
  run.store = LoadAnnounceStore(&run.storeUsable);
  if (!run.storeUsable) {
    KeepWorkForNextRun("announcements on record in HoldDir cannot be read");
    heldBackKeys.clear();
    return;
  }
  // Entries on record in HoldDir are in the store already.
  for (const AnnounceEntry& entry : announceList) {
    if (entry.key.empty())
      run.store.records.push_back({kPendingSection, kPendingSection, entry});
  }
  std::vector<SectionPlan> plans;
  for (const std::string& name : sectionNames) {
    if (std::optional<SectionPlan> plan = ReadSectionPlan(name))
      plans.push_back(std::move(*plan));
  }
  KeyEveryRecord(&run);
  run.written.assign(run.store.records.size(), false);
  SettleIntents(&run);
  DropRecordsOfRemovedSections(&run, sectionNames);
  // What is settled, distributed and dropped goes on record before the
  // first message is written.
  std::vector<KeptAnnouncement> kept;
  for (std::size_t i = 0; i < run.store.records.size(); ++i) {
    if (!run.written[i])
      kept.push_back(std::move(run.store.records[i]));
  }
  run.store.records = std::move(kept);
  DistributePending(&run, plans);
  run.written.assign(run.store.records.size(), false);
  if (SaveRun(&run)) {
    for (const SectionPlan& plan : plans) {
      if (!run.storeUsable)
        break;
      PostAnnouncement(&run, plan);
    }
  }
  heldBackKeys.clear();
}

void AnnounceHoldBack(std::string_view key) {
  if (!key.empty())
    heldBackKeys.emplace(key);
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
  heldBackKeys.clear();
}

}  // namespace zorvik
