// The resume pass: forwards that waited in the busy queue go to their flow
// files once their nodes are free.
//
// ZVBUSY.OUT in HoldDir holds one BusyRecord per line (outbound.h). The pass
// reads it whole; every record whose node has no busy flag any more is
// appended to the node's flow file exactly as OutboundAttach would have
// written it (AppendToFlowFile, under the node's own busy flag), every other
// record stays queued. The pass handles every
// record of the queue, however many.
//
// Nothing is lost when the pass is killed: the flow-file lines are appended
// and made durable first, and only then is ZVBUSY.OUT replaced as a whole
// (temporary file, flush, rename) by the records still queued. A pass killed
// before that leaves ZVBUSY.OUT as it was, so the next pass appends the
// records it had already handed on a second time (the mailer then finds the
// TIC of the second line gone and skips it). A record whose flow file cannot
// be written stays queued, and the log says why.
//
// A ZVBUSY.$$$ left by an older program's pass that ended between deleting
// ZVBUSY.OUT and renaming the new queue is read too: its records that are not
// also in ZVBUSY.OUT are queued records, ahead of those of ZVBUSY.OUT. It is
// removed once the new queue is in place.
//
// Runs for `resume`, and at the start of `tick` when MISC holds AutoResume
// (not for `hatchtick`). The current directory is not changed.
#ifndef ZORVIK_DISTRIBUTION_RESUME_H_
#define ZORVIK_DISTRIBUTION_RESUME_H_

#include <string_view>
#include <vector>

namespace zorvik {

struct BusyRecord;

// The reader of the queue files, apart from the pass so that it can be tested
// and fuzzed on its own.
//
// The queued lines: the non-empty lines (CR LF or LF, line ends removed) of a
// left-over ZVBUSY.$$$ that ZVBUSY.OUT does not also hold, then those of
// ZVBUSY.OUT. The views point into the two texts.
std::vector<std::string_view> QueuedLines(std::string_view leftover, std::string_view queue);

// What the pass does with one queued line: a Record is resumed or queued
// again (as FormatBusyRecord writes it); a line of fewer than four fields is
// Dropped; any other line that is no record (an open quote, more than five
// fields, a quoted field holding a CR) is Unreadable and stays queued as it
// is.
enum class QueueLineKind { Record, Dropped, Unreadable };
QueueLineKind ReadQueueLine(std::string_view line, BusyRecord* record);

// The pass. Prints "resuming tick-process from previous run ..." when a
// queue file exists, then the progress line "\rFile(s) resumed : %4d, File(s)
// delayed again : %4d" after each record. Sets 16 in Errorlevel when a
// record stays queued. Returns true when a queue was processed, false when
// there was none or it was empty. A missing [MAIN] section ends the run.
bool ResumeBusyQueue();

// The `resume` command (and AutoResume of the tick run).
void ResumeRun();

}  // namespace zorvik

#endif  // ZORVIK_DISTRIBUTION_RESUME_H_
