// The file base's answers as text: the table of files that `find` and
// `recent` print and the robot's %FIND and %NEW put into a reply, and the
// table of `stats`. Columns as in the tables of `query` and `list`.
#ifndef ZORVIK_FILEBASE_FILE_BASE_TEXT_H_
#define ZORVIK_FILEBASE_FILE_BASE_TEXT_H_

#include <optional>
#include <string>
#include <vector>

#include "filebase/file_base.h"

namespace zorvik {

// The heading, a rule and one line per file (name, area, size in bytes,
// arrival date, the first line of the description), LF line ends.
std::string FileTableText(const std::vector<KnownFile>& files);

// Per node, files and bytes received from it and sent to it.
std::string NodeTotalsText(const std::vector<DailyTraffic>& rows);

// A DAYS argument: a whole number from 1 to 3650, else nullopt.
std::optional<int> ParseDays(const std::string& word);

}  // namespace zorvik

#endif  // ZORVIK_FILEBASE_FILE_BASE_TEXT_H_
