#include "messages/announce.h"

namespace zorvik {
namespace {
std::vector<AnnounceEntry> announceList;
}  // namespace

const std::vector<AnnounceEntry>& AnnounceEntries() { return announceList; }

int AnnounceCollect(std::string_view, std::string_view, std::string_view, std::string_view,
                    std::string_view, std::string_view) {
  return 0;
}

void WriteAnnouncements() {}

std::string FormatAnnounceEntry(std::string_view, long, std::string_view) { return {}; }

void EchotossLogAppend(std::string_view) {}

void ResetAnnouncements() { announceList.clear(); }

}  // namespace zorvik
