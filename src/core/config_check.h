// The one validation of ZORVIK.CFG that `zorvik check` and every command
// share, so that the two can never disagree.
//
// ValidateConfiguration looks at the loaded Profile and returns every
// finding in the order of the file: the faults on which reading [MAIN] or
// [MAXCTL] stops a run (the same texts), and what makes a run skip a node,
// an area or a file, or read a value other than the sysop meant. `check`
// prints them all; LoadSettings calls ReportConfigurationFindings once per
// process, which stops the run on an error and reports the warnings a run
// would otherwise pass over in silence.
//
// Relative paths are taken from the directory of ConfigPath, as the run
// takes them. Nothing is written and nothing is logged here.
#ifndef ZORVIK_CORE_CONFIG_CHECK_H_
#define ZORVIK_CORE_CONFIG_CHECK_H_

#include <vector>

#include "core/config_finding.h"

namespace zorvik {

// Every finding about the loaded Profile, errors and warnings, each once.
// The Profile's cursors are left on no particular section.
std::vector<ConfigFinding> ValidateConfiguration();

// Whether this invocation runs a command that moves files (tick, scan,
// resume, hatch, send, chkold): only those report the warnings about nodes,
// areas and files they would pass over. Set by the dispatcher.
extern bool ConfigWarningsConcernRun;

// For a run, after [MAIN] has been read: ends the process through
// ReportFatal on the first error (naming how many more there are), and,
// when ConfigWarningsConcernRun, reports each kind of warning marked
// reportedByRun once on standard error and in the log.
void ReportConfigurationFindings();

}  // namespace zorvik

#endif  // ZORVIK_CORE_CONFIG_CHECK_H_
