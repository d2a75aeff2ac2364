/*
 * Links TIC import to the file base: picks each area's duplicate mode, looks up earlier copies by
 * size and SHA-256 across the area and the areas of its group's DupeGroups, fills a missing CRC
 * from a kept digest, and records the stored file with any Replaces. ReceivedDigest computes a
 * digest once per received path and keeps it; TakeCrcFromDigest only reads a kept one, and
 * NoteArrivalInBase digests the stored copy when none was kept. Functions that move the Profile's
 * section restore the previously selected one.
 */
#include "tick/file_base_notes.h"

#include "core/profile.h"
#include "core/text.h"
#include "filebase/file_base.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "tic/tic_file.h"
#include "tick/area_resolution.h"

namespace zorvik {

namespace {

// An absent value yields an empty string; white space goes from both ends.
std::string Trimmed(const std::optional<std::string>& value) {
  if (!value) return {};
  std::string text(SkipWhiteSpace(*value));
  while (!text.empty() && IsWhiteSpace(text.back())) text.pop_back();
  return text;
}

// The area itself and the areas whose group is one of the DupeGroups of
// group, in configuration order.
std::vector<std::string> DupeGroupAreas(const std::string& areaTag, const std::string& group) {
  // The area comes first; its own tag is skipped in the loop so it is never listed twice.
  std::vector<std::string> areas{areaTag};
  const std::optional<std::string> remembered = ProfileCurrentSectionName();
  std::optional<std::string> dupeGroups;
  if (ProfileSelectSection("GROUP " + group)) dupeGroups = ProfileGetValue("DupeGroups");
  if (dupeGroups) {
    for (bool ok = ProfileSelectFirstSection("AREA "); ok; ok = ProfileSelectNextSection("AREA ")) {
      // substr(5) drops "AREA "; the five-blank fallback keeps substr in range.
      const std::string tag = ProfileCurrentSectionName().value_or("     ").substr(5);
      const std::optional<std::string> areaGroup = ProfileGetValue("Group");
      if (areaGroup && ContainsWord(*dupeGroups, *areaGroup) && !EqualsNoCase(tag, areaTag)) {
        areas.push_back(tag);
      }
    }
  }
  // Restored so the caller's selected section is unchanged.
  if (remembered) (void)ProfileSelectSection(*remembered);
  return areas;
}

// Kept digest reused; otherwise computed once and kept for later calls on the same path.
std::optional<FileDigest> ReceivedDigest(const std::string& path) {
  if (std::optional<FileDigest> kept = KeptDigest(path)) return kept;
  std::optional<FileDigest> digest = DigestFile(path);
  if (digest) KeepDigest(path, *digest);
  return digest;
}

}  // namespace

DupeCheckMode AreaDupeCheck(const std::string& areaTag) {
  const std::optional<std::string> remembered = ProfileCurrentSectionName();
  std::optional<std::string> value;
  if (ProfileSelectSection("AREA " + areaTag)) value = ProfileGetValue("DupeCheck");
  if (remembered) (void)ProfileSelectSection(*remembered);
  // Searched for anywhere in the value, as Flags are.
  if (!value) return DupeCheckMode::Name;
  // Both is tested first, so "Content Both" gives Both; no DupeCheck key gives Name.
  if (StrFindNoCase(*value, "Both")) return DupeCheckMode::Both;
  if (StrFindNoCase(*value, "Content")) return DupeCheckMode::Content;
  return DupeCheckMode::Name;
}

std::optional<std::string> ContentDuplicate(const TicRecord& tic, const AreaSettings& area,
                                            const std::string& group, const TicLocation& where) {
  // Name mode, a TIC without a file name, or a disabled base means no content check.
  if (AreaDupeCheck(area.areaTag) == DupeCheckMode::Name || !tic.file || FileBaseIsOff()) {
    return std::nullopt;
  }
  const std::optional<FileDigest> digest = ReceivedDigest(where.filePath);
  // An unreadable file is treated as no duplicate.
  if (!digest) return std::nullopt;
  // The file's own record (a run cut off after the base took it) is no
  // earlier file: the copy's own checks decide about it.
  const std::optional<KnownFile> earlier =
      FileBaseFindContent(DupeGroupAreas(area.areaTag, group), digest->size, digest->sha256,
                          area.areaTag, *tic.file);
  if (!earlier) return std::nullopt;
  return "'" + earlier->name + "' in area " + earlier->area;
}

void TakeCrcFromDigest(TicRecord& tic, const TicLocation& where) {
  // A CRC with at least one hex digit is kept as given.
  if (tic.crc && tic.crc->find_first_of("0123456789abcdefABCDEF") != std::string::npos) return;
  if (const std::optional<FileDigest> digest = KeptDigest(where.filePath)) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    std::uint32_t crc = digest->crc32;
    // Eight uppercase hex digits, zero-padded: crc32 0x1A2B becomes "00001A2B".
    for (int i = 7; i >= 0; --i, crc >>= 4) text[static_cast<std::size_t>(i)] = kHexDigits[crc & 0xF];
    tic.crc = text;
  }
}

void NoteArrivalInBase(const TicRecord& tic, const AreaSettings& area, const TicLocation& where,
                       const std::string& storedPath, const std::vector<std::string>& sentTo) {
  if (!tic.file || storedPath.empty() || FileBaseIsOff()) return;
  std::optional<FileDigest> digest = KeptDigest(where.filePath);
  if (!digest) digest = DigestFile(storedPath);
  if (!digest) return;
  KnownFile file;
  file.area = area.areaTag;
  file.name = BaseName(storedPath);
  // A long name is stored only when it differs from the stored name other than in case.
  if (tic.lfile && !EqualsNoCase(*tic.lfile, file.name)) file.longName = Trimmed(tic.lfile);
  file.size = digest->size;
  file.crc32 = digest->crc32;
  file.sha256 = digest->sha256;
  // The long description wins over Desc when present.
  file.description = Trimmed(tic.longDescription ? tic.longDescription : tic.desc);
  file.origin = Trimmed(tic.origin);
  // Files from the hatch directory are this node's own, so no uplink is recorded.
  const bool hatched = !TickDirs.hatchDir.empty() && where.inboundDir == TickDirs.hatchDir;
  if (!hatched) file.uplink = UplinkAddressText(Trimmed(tic.from));
  file.arrived = Now();
  file.downlinks = sentTo;
  // Replaces is noted only once the file itself is in the base; "-" counts as none.
  if (!FileBaseNoteFile(file)) return;
  const std::string replaces = Trimmed(tic.replaces);
  if (!replaces.empty() && replaces != "-") {
    (void)FileBaseNoteReplaced(area.areaTag, replaces, DirName(storedPath), file.name, file.arrived);
  }
}

}  // namespace zorvik
