/*
 * Renders the all-files and new-files lists as plain text, 79 columns wide, with CRLF line ends.
 * RenderList writes the heading, then one block per area framed by rules with a per-area count,
 * then the total over the areas shown. Each file entry is the name padded to 12 columns, the size
 * and an MM-DD-YY date, and the description wrapped into the remaining 48 columns. Later lines of
 * an entry are indented to column 31. Control characters in names, addresses, tags and
 * descriptions become blanks.
 */
#include "listing/file_lists.h"

#include <cstdio>

#include "listing/web_pages.h"
#include "listing/web_text.h"
#include "platform/clock.h"

namespace zorvik {

namespace {

constexpr std::size_t kLineWidth = 79;
// Names of up to 12 characters share a line with the columns. A description starts at column
// 12+1+7+1+8+2 = 31, which leaves 79-31 = 48 columns for its text.
constexpr std::size_t kNameWidth = 12;
// Name, blank, size (7), blank, date (8), two blanks.
constexpr std::size_t kDescriptionColumn = kNameWidth + 1 + 7 + 1 + 8 + 2;
constexpr char kLineEnd[] = "\r\n";

// Control characters (line ends included) become blanks.
std::string Plain(std::string_view raw) {
  std::string text(raw);
  for (char& c : text) {
    const auto code = static_cast<unsigned char>(c);
    // DEL (0x7F) counts as a control character too; bytes above it are kept.
    if (code < 0x20 || code == 0x7F) c = ' ';
  }
  return text;
}

// text cut into lines of at most width characters, at blanks where it can
// (a longer word is cut); runs of blanks collapse at the cuts.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    while (!word.empty()) {
      // On a non-empty line the word also needs one blank before it, and the room is 0 once the
      // line is full. Example: at width 48, a 30-character line leaves 17 for the next word.
      const std::size_t room =
          line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + std::string(word);
        word = {};
      } else if (line.empty()) {
        // A word longer than a whole line is cut into width-sized pieces. A 100-character word at
        // width 48 gives lines of 48 and 48, then a piece of 4 that later words may join.
        lines.push_back(std::string(word.substr(0, width)));
        word.remove_prefix(width);
      } else {
        // The word does not fit after the line so far, so the line is flushed and the word is
        // retried on an empty one.
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string DosDate(std::time_t t) {
  const std::tm local = LocalTime(t);
  char text[16];
  // Each field is taken mod 100 so the text fits the buffer. tm_year counts from 1900, so 2024
  // (124) prints as 24.
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", (local.tm_mon + 1) % 100, local.tm_mday % 100,
                local.tm_year % 100);
  return text;
}

std::string Rule(char c) { return std::string(kLineWidth, c) + kLineEnd; }

std::string FileLines(const ListedFile& file) {
  const std::string name = Plain(file.name);
  std::string text;
  // A name longer than 12 characters gets a line of its own, and the columns start on the next
  // line under the name column.
  if (name.size() > kNameWidth) {
    text += name + kLineEnd + std::string(kNameWidth, ' ');
  } else {
    text += name + std::string(kNameWidth - name.size(), ' ');
  }
  char columns[32];
  std::snprintf(columns, sizeof columns, " %7s %s  ", HumanSize(file.size).c_str(),
                DosDate(file.arrived).c_str());
  text += columns;
  std::vector<std::string> description;
  std::string_view rest = file.description;
  while (true) {
    // Each '\n' in the description starts a new line before wrapping. A '\r' becomes a blank
    // through Plain, and an empty line adds nothing.
    const std::size_t end = rest.find('\n');
    for (std::string& line : Wrap(Plain(rest.substr(0, end)), kLineWidth - kDescriptionColumn))
      description.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (std::size_t i = 0; i < description.size(); ++i) {
    if (i > 0) text += std::string(kDescriptionColumn, ' ');
    text += description[i] + kLineEnd;
  }
  // Without a description, the blanks after the date are trimmed before the line end.
  if (description.empty()) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += kLineEnd;
  }
  return text;
}

std::string Heading(const ListingNode& node, std::string_view what) {
  std::string text = Rule('=');
  text += " " + std::string(what) + " of " + Plain(node.name) + ", " + Plain(node.address) +
          kLineEnd;
  const std::tm local = LocalTime(node.now);
  char when[48];
  std::snprintf(when, sizeof when, " Made %s %02d:%02d", IsoDate(node.now).c_str(),
                local.tm_hour % 100, local.tm_min % 100);
  return text + when + kLineEnd + Rule('=');
}

std::string Count(std::uint64_t files, std::uint64_t bytes) {
  // " bytes" is added only below 10 KiB (10240 bytes). One file of 500 bytes reads "1 file, " +
  // HumanSize(500) + " bytes".
  return std::to_string(files) + (files == 1 ? " file, " : " files, ") + HumanSize(bytes) +
         (bytes < 10 * 1024 ? " bytes" : "");
}

std::string RenderList(const ListingNode& node, const std::vector<ListedArea>& areas,
                       std::string_view what, bool onlyNew) {
  std::string text = Heading(node, what);
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::size_t areaCount = 0;
  for (const ListedArea& area : areas) {
    std::string block;
    std::uint64_t areaFiles = 0;
    std::uint64_t areaBytes = 0;
    for (const ListedFile& file : area.files) {
      // In the new-files list, files that IsNewFile rejects are left out of both the block and the
      // counts.
      if (onlyNew && !IsNewFile(node, file)) continue;
      block += FileLines(file);
      ++areaFiles;
      areaBytes += file.size;
    }
    // An area with no new files is dropped from the new list entirely; the all-files list keeps it
    // and prints " No files.".
    if (onlyNew && areaFiles == 0) continue;
    ++areaCount;
    text += kLineEnd;
    text += " Area " + Plain(area.tag);
    if (!area.description.empty()) text += " - " + Plain(area.description);
    text += kLineEnd + Rule('-');
    text += areaFiles == 0 ? std::string(" No files.") + kLineEnd : block;
    text += Rule('-') + " " + Count(areaFiles, areaBytes) + kLineEnd;
    files += areaFiles;
    bytes += areaBytes;
  }
  text += kLineEnd + Rule('=');
  // The total counts only the files and areas that were shown.
  text += " Total: " + Count(files, bytes) + " in " + std::to_string(areaCount) +
          (areaCount == 1 ? " area" : " areas") + kLineEnd;
  return text;
}

}  // namespace

std::string RenderAllFilesText(const ListingNode& node, const std::vector<ListedArea>& areas) {
  return RenderList(node, areas, "All files", false);
}

std::string RenderNewFilesText(const ListingNode& node, const std::vector<ListedArea>& areas) {
  return RenderList(node, areas,
                    "Files of the last " + std::to_string(node.newDays) + " days", true);
}

}  // namespace zorvik
