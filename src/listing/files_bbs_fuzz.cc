// Feeds arbitrary FILES.BBS contents and descriptions to the listing update
// and checks what every BBS relies on: CR LF lines no longer than
// MaxDescLen, no Ctrl-Z, the new entry last and found again by the lookup.
//
// Input layout: one byte for the name (its low 4 bits pick the length of a
// name made of the following bytes mapped to letters), then the description
// up to the first 0xFF byte, then the old FILES.BBS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "core/settings.h"
#include "platform/fs.h"
#include "listing/files_bbs.h"

namespace {

const std::string& FuzzDir() {
  static const std::string dir = [] {
    std::error_code ec;
    std::string path = (std::filesystem::temp_directory_path(ec) /
                        ("zorvik-files-bbs-fuzz-" + std::to_string(std::random_device{}())))
                           .string();
    std::filesystem::create_directories(path, ec);
    return path;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nameLength = 1 + (static_cast<unsigned char>(input[0]) & 0x0f);
  input.remove_prefix(1);
  if (input.size() < nameLength) return 0;
  std::string name;
  for (char c : input.substr(0, nameLength)) {
    name += static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
  }
  input.remove_prefix(nameLength);
  const std::size_t end = input.find('\xff');
  const std::string description(input.substr(0, end));
  const std::string_view old = end == std::string_view::npos ? "" : input.substr(end + 1);

  MainSettings.maxDescLen = 128 + static_cast<std::uint32_t>(size % 64);
  MainSettings.downloadCounterColumn = (size & 1) ? 14 : 0;
  MainSettings.downloadCounter = (size & 2) ? std::optional<std::string>("[ 0]") : std::nullopt;

  const std::string& dir = FuzzDir();
  if (!WriteFileAtomic(dir + "/FILES.BBS", old)) std::abort();
  if (!FilesBbsUpdate(dir, name, std::nullopt, description, 128, true)) std::abort();
  std::optional<std::string> written = ReadWholeFile(dir + "/FILES.BBS");
  if (!written || written->size() < 2 || written->substr(written->size() - 2) != "\r\n") {
    std::abort();
  }
  if (written->find('\x1a') != std::string::npos) std::abort();
  std::size_t start = 0;
  std::string_view lastLine;
  while (start < written->size()) {
    const std::size_t lineEnd = written->find("\r\n", start);
    if (lineEnd == std::string::npos) std::abort();
    lastLine = std::string_view(*written).substr(start, lineEnd - start);
    if (lastLine.size() > MainSettings.maxDescLen) std::abort();
    if (lastLine.find('\n') != std::string_view::npos) std::abort();
    start = lineEnd + 2;
  }
  if (lastLine.substr(0, name.size()) != name || lastLine.size() <= name.size() ||
      lastLine[name.size()] != ' ') {
    std::abort();
  }
  if (!FilesBbsLookup(dir, name)) std::abort();
  return 0;
}
