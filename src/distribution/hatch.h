// The hatch command: a file of this node into a file echo.
//
// The sysop puts the file into the hatch pool (HatchDir) and runs
//   zorvik hatch FileName[,ReplaceName] AreaTag      (or hatchtick)
// HatchCommand checks the command line, the area, its group and the signing
// address, takes the description from the pool's FILES.BBS or from the
// FILE_ID.DIZ inside the file, and writes a TIC marked with kHatchMarker
// into the pool under a fresh ZV%06X.TIC name. The tick run later takes the
// file from the pool into its area and forwards it; `hatchtick` runs that
// tick at once.
//
// Every check comes before anything is written: a refused hatch leaves no
// TIC and the pool's FILES.BBS as it was, prints why and ends the run with
// exit code 1. The TIC is complete on disk (written under a temporary name,
// flushed and renamed) before the pool's FILES.BBS entry of the file is
// removed, so a run killed in between leaves a TIC whose description still
// stands in FILES.BBS, never a file without description.
//
// Settings: [MAIN] HatchDir, TempDir, ZIP/ARJ/LZH/RAR; the area's Group,
// UseAka and Desc; the group's ZoneInfo.
#ifndef ZORVIK_DISTRIBUTION_HATCH_H_
#define ZORVIK_DISTRIBUTION_HATCH_H_

#include <string>
#include <string_view>

namespace zorvik {

// The command, for `hatch` and `hatchtick` (argv[1] is the command word).
void HatchCommand(int argc, char** argv);

// The description and Ldesc lines that a FILE_ID.DIZ text gives: its lines
// split at LF, empty lines skipped. *firstLine gets the first line (empty
// when there is none); the result holds "Ldesc <line>\n" for every line, up
// to kMaxLongDescChars characters of whole lines.
std::string DizLdescLines(std::string_view diz, std::string* firstLine);

// The long description of a hatched TIC is kept below this many characters,
// the size TIC readers of other nodes have been known to hold.
inline constexpr std::size_t kMaxLongDescChars = 16000;

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_HATCH_H_
