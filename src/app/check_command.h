// The configuration check behind `zorvik check`.
//
// It looks at the loaded Profile and names what would go wrong or be
// ignored in a run: directories that do not exist or cannot be written
// (inbounds, HatchDir, HoldDir, DupeDir, the outbounds of MailerBase and
// DOMAIN, Passthru, NewAreas, TempDir, area paths, AutoCreateDir, and the
// directories of the message bases of NETMAIL, Notify and the
// announcements), keys that nothing reads in [MAIN], [MAXCTL] and the
// AREA, GROUP, DOWNLINK, UPLINK and Announce sections, unknown Flags words
// of areas, uplinks and downlinks, areas whose group has no section,
// downlinks without password, and AREA pairs of announcements without a
// message area. Relative paths are taken from the current directory, which
// is the configuration's own directory at that point of the run.
#ifndef ZORVIK_APP_CHECK_COMMAND_H_
#define ZORVIK_APP_CHECK_COMMAND_H_

#include <string>
#include <vector>

namespace zorvik {

// One line per problem, each named once, in the order of the file.
std::vector<std::string> FindConfigurationProblems();

}  // namespace zorvik

#endif  // ZORVIK_APP_CHECK_COMMAND_H_
