/*
 * Lists the TICs of an inbound directory and reads each once, to gather file claims and keep texts
 * within a byte budget. At each TIC's turn it checks the file again and rereads it only when its
 * text was dropped or its stamp changed.
 */
#include "tick/inbound_tics.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/dir_search.h"
#include "platform/fs.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

// Reads the TIC at path into tic's text, errnum and stamp.
void ReadOne(const std::string& path, InboundTic* tic) {
  // Cleared first so that LastFsErrno reports this read's failure and not an earlier call's.
  ClearLastFsErrno();
  tic->text = ReadRegularFile(path, kTicMaxFileBytes, &tic->stamp);
  tic->kept = tic->text.has_value();
  tic->errnum = tic->kept ? 0 : LastFsErrno();
}

}  // namespace

std::optional<InboundListing> ListInboundTics(const std::string& dir) {
  std::optional<std::vector<NameEntry>> names = ListNames(dir, "*.TIC");
  if (!names) return std::nullopt;
  std::sort(names->begin(), names->end(),
            [](const NameEntry& a, const NameEntry& b) { return a.name < b.name; });
  InboundListing listing;
  for (NameEntry& entry : *names) {
    if (entry.name.front() == '.') continue;  // hidden
    if (entry.regular) {
      listing.tics.push_back(std::move(entry.name));
      continue;
    }
    const std::string path = JoinPath(dir, entry.name);
    struct stat st;
    // The listing did not give this entry's kind, so lstat decides. A link counts only when stat
    // through it finds a regular file.
    if (::lstat(path.c_str(), &st) != 0) continue;  // raced away
    if (S_ISREG(st.st_mode)) {
      listing.tics.push_back(std::move(entry.name));
    } else if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      listing.links.push_back(std::move(entry.name));
    }
  }
  return listing;
}

InboundTics ReadInboundTics(const std::string& dir, const std::vector<std::string>& names,
                            std::uint64_t keepBytes) {
  InboundTics read;
  read.tics.reserve(names.size());
  // This total only grows, so the TIC that crosses keepBytes and every one after it lose their
  // text. With keepBytes 80 and texts of 30, 40 and 20 bytes, the third is dropped at 90.
  std::uint64_t keptBytes = 0;
  TicRecord record;
  for (const std::string& name : names) {
    InboundTic tic;
    tic.name = name;
    ReadOne(JoinPath(dir, name), &tic);
    // Claims are taken before the budget check, so a TIC whose text is dropped still adds its
    // claims.
    if (tic.text && TicParse(*tic.text, &record)) AddFileClaim(&read.claims, record);
    if (tic.text) keptBytes += tic.text->size();
    if (keptBytes > keepBytes) {
      tic.text.reset();
      tic.kept = false;
      // errnum is reset so that a dropped text is not taken for a read failure.
      tic.errnum = 0;
    }
    read.tics.push_back(std::move(tic));
  }
  TicClear(&record);
  return read;
}

TicPresence RefreshInboundTic(const std::string& dir, InboundTic* tic) {
  const std::string path = JoinPath(dir, tic->name);
  const std::optional<FileStamp> now = StampOf(path);
  if (!now || !now->regular) {
    tic->text.reset();
    tic->kept = false;
    return TicPresence::Gone;
  }
  if (!tic->kept || tic->stamp != *now) ReadOne(path, tic);
  return TicPresence::Present;
}

}  // namespace zorvik
