// Feeds arbitrary listings to the announcement splitter: entries with any
// descriptions, sizes, areas and groups, any MaxMsgLen in range, either block
// mode. The sanitizers catch overruns; the checks catch broken splits: a part
// that outgrows twice MaxMsgLen, a file listed twice or not at all, entries
// out of order, the Total line in any part but the last, or a part of
// several without its number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "messages/announce.h"

namespace {

// Reads the fuzz input as a stream of small values.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Text(std::size_t maxLength) {
    std::size_t length = Byte() % (maxLength + 1);
    if (Byte() & 1)
      length *= 64;  // now and then a long one
    std::string text;
    for (std::size_t i = 0; i < length && !empty(); ++i)
      text += static_cast<char>(Byte());
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

const char* const kKeys[] = {"FILES", "files", "UTIL", "GAMES"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  Input in(data, size);
  AnnounceLayout layout;
  layout.announceTag = "NEWS LOCAL";
  layout.groupMode = in.Byte() & 1;
  layout.maxMsgLen = 2000 + (static_cast<std::size_t>(in.Byte()) * 256 + in.Byte()) % 62001;
  layout.subject = "New files";
  layout.origin = "Fuzz";
  layout.akaText = "2:240/1";
  const std::vector<AnnounceBlockSource> blocks = {
      {"FILES", "Files"}, {"UTIL", " "}, {"GAMES", "Games"}};

  std::vector<AnnounceEntry> entries;
  while (!in.empty() && entries.size() < 2000) {
    AnnounceEntry entry;
    entry.fileName = "F" + std::to_string(entries.size()) + ".ZIP";
    entry.size = in.Byte() * 1000;
    entry.areaTag = kKeys[in.Byte() % 4];
    entry.group = kKeys[in.Byte() % 4];
    entry.announceTags = {(in.Byte() & 1) ? "news" : "OTHER"};
    entry.description = in.Text(200);
    entries.push_back(std::move(entry));
  }

  const std::vector<AnnouncePart> parts = ComposeAnnouncement(layout, blocks, entries);

  // Which entries must be listed, block by block in block order.
  std::vector<std::size_t> expected;
  for (const AnnounceBlockSource& block : blocks) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const AnnounceEntry& e = entries[i];
      const std::string& key = layout.groupMode ? e.group : e.areaTag;
      const bool sameKey = key == block.key || (key == "files" && block.key == "FILES");
      if (sameKey && e.announceTags[0] == "news")
        expected.push_back(i);
    }
  }
  std::vector<std::size_t> listed;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const AnnouncePart& part = parts[p];
    if (part.body.size() > 2 * layout.maxMsgLen)
      std::abort();
    const bool last = p + 1 == parts.size();
    // The last part carries the totals, unless its own last entry closed it.
    if (!last && part.body.find("\r Total : ") != std::string::npos)
      std::abort();
    // Several parts are all numbered (a single part only when its last entry
    // closed it).
    const bool numbered = part.subject != layout.subject;
    if (parts.size() > 1 && !numbered)
      std::abort();
    if (part.entries.empty())
      std::abort();
    listed.insert(listed.end(), part.entries.begin(), part.entries.end());
  }
  if (listed != expected)
    std::abort();
  return 0;
}
