// The commands of the file base (filebase/file_base.h):
//   zorvik reindex               the base from the areas' FILES.BBS and files
//   zorvik find WORD [WORD ...]  files whose name or description holds all
//   zorvik recent [DAYS] [AREA]  files that arrived in the last DAYS (7)
//   zorvik stats [DAYS]          files and bytes per uplink and downlink (30)
// find, recent and stats only read; reindex notes every listed file of every
// area (a known one keeps what the base knew of it) and marks the records
// whose files are gone as removed.
#ifndef ZORVIK_ADMIN_FILE_BASE_COMMANDS_H_
#define ZORVIK_ADMIN_FILE_BASE_COMMANDS_H_

#include <string_view>

namespace zorvik {

// Whether word (any letter case) is one of the commands above.
bool IsFileBaseCommand(std::string_view word);

// Runs the command argv[1]; a wrong argument ends the run with exit code 1.
void FileBaseCommand(int argc, char** argv);

// The reindex alone (tests, and the command).
void ReindexFileBase();

}  // namespace zorvik

#endif  // ZORVIK_ADMIN_FILE_BASE_COMMANDS_H_
