/*
 * Runs the send command. It checks the area named by the tag (known, not PassThr, with an existing
 * Path), the file's FILES.BBS entry, that the file exists and can be read for its CRC, and each
 * recipient's address and Downlink section. It then builds one TIC record from these and hands the
 * file to ForwardFile in its Send variant. The onQueued callback notes each recipient in the file
 * base with the current time.
 */
#include "distribution/send.h"

#include <optional>
#include <string>
#include <vector>

#include "core/address.h"
#include "core/file_utils.h"
#include "core/format_text.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "distribution/command_words.h"
#include "distribution/forward.h"
#include "distribution/outbound.h"
#include "filebase/file_base.h"
#include "listing/files_bbs.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "tic/tic_file.h"

namespace zorvik {

namespace {

constexpr char kMainMissing[] = "[MAIN] Section in CFG missing";
constexpr char kSendFormat[] =
    "Format is \"SEND FileName[,ReplaceName] AreaTag #Node [... #Node]\"";
constexpr char kUnknownArea[] = "Unknown Area : '%s'\n";
constexpr char kPassthruArea[] = "Unable to send file(s) from PASSTHRU - Area '%s' !\n";
constexpr char kMissingPath[] = "Missing Path in CFG for Area '%s' !\n";
constexpr char kNoAreaPath[] = "Unable to locate Path '%s' for Area '%s' !\n";
constexpr char kOrphan[] = "FILES.BBS not found or file '%s' is an orphan !";
constexpr char kFileNotFound[] =
    "Error: File '%s' not found !\nArea: '%s'\nPath: '%s'\n\nCheck FILES.BBS !\n";
constexpr char kFileUnreadable[] = "Error: File '%s' cannot be read !\n";
constexpr char kInvalidAddress[] = "Given address '%s' is invalid !";
constexpr char kUnknownDownlink[] = "Downlink '%s' is unknown !\n";

// The recipients as "%d:%d/%d.%d" texts, in command-line order; every word
// must be an address of a configured downlink.
std::vector<std::string> ReadNodes(int argc, char** argv) {
  std::vector<std::string> nodes;
  // Recipients start at argv[4]. Before them come argv[1] (the command word), argv[2] (the file
  // word) and argv[3] (the area tag). Since argc below 5 is refused earlier, at least one node is
  // read.
  for (int i = 4; i < argc; ++i) {
    FidoAddress address;
    if (!ParseAddressRelative(argv[i], &address, MainSettings.mainAddress))
      RefuseCommand(FormatText(kInvalidAddress, argv[i]));
    std::string text = FormatAddressFull(address);
    // The Downlink section is looked up by the fully formatted address, so an abbreviated word and
    // its full form find the same section.
    if (!ProfileSelectSection("DOWNLINK " + text))
      RefuseCommand(FormatText(kUnknownDownlink, text.c_str()));
    nodes.push_back(std::move(text));
  }
  return nodes;
}

}  // namespace

void SendCommand(int argc, char** argv) {
  if (!LoadSettings("MAIN"))
    ReportFatal(kMainMissing);
  SweepStaleBusyFlagsOfNode();
  ForwardJob job;
  job.variant = ForwardVariant::Send;
  job.outboundBase = ReadOutboundBase();
  // At least five words are needed: program, command, file word, area tag and one node.
  if (argc < 5)
    RefuseCommand(std::string("Error: ") + kSendFormat + " \n");
  FileWord word;
  if (!SplitFileWord(argv[2], &word))
    RefuseCommand(std::string("Error: ") + kSendFormat + " \n");
  // The upper-cased tag is used both to select the AREA section and as the Area the TIC names.
  const std::string tag = ToUpperAscii(argv[3]);
  CheckFileWordAndTag(word, tag);

  if (!ProfileSelectSection("AREA " + tag))
    RefuseCommand(FormatText(kUnknownArea, tag.c_str()));
  const std::optional<std::string> areaDesc = ProfileGetValue("Desc");
  const std::optional<std::string> flags = ProfileGetValue("Flags");
  // PassThr is matched anywhere in Flags, ignoring case.
  if (flags && StrFindNoCase(*flags, "PassThr"))
    RefuseCommand(FormatText(kPassthruArea, tag.c_str()));
  const std::optional<std::string> path = TakeDirectoryValue("Path");
  if (!path || path->empty())
    RefuseCommand(FormatText(kMissingPath, tag.c_str()));
  if (!IsDirectory(*path))
    RefuseCommand(FormatText(kNoAreaPath, path->c_str(), tag.c_str()));

  // The file must be listed in the area's FILES.BBS, and its listed description becomes the TIC's
  // Desc.
  const std::optional<std::string> description = FilesBbsLookup(*path, word.file);
  if (!description)
    RefuseCommand(FormatText(kOrphan, word.file.c_str()));
  // The name is matched in Path without regard to letter case, so filePath carries the name as it
  // is on disk.
  const std::optional<std::string> filePath = FindPathNoCase(*path, word.file);
  if (!filePath || !FileExists(*filePath))
    RefuseCommand(FormatText(kFileNotFound, word.file.c_str(), tag.c_str(), path->c_str()));
  // The CRC is taken before the nodes are checked. A file that cannot be read ends in FailCommand
  // rather than RefuseCommand.
  const std::optional<std::uint32_t> crc = Crc32OfFile(*filePath);
  if (!crc)
    FailCommand(FormatText(kFileUnreadable, filePath->c_str()));
  job.recipients = ReadNodes(argc, argv);

  TicRecord tic;
  // The mailer sends the file under its name on disk, so the TIC names it
  // so too, whatever letter case was typed.
  tic.file = BaseName(*filePath);
  // Not 8.3: a stable 8.3 File name and the real name in Lfile.
  if (!TicIs83Name(*tic.file)) {
    tic.lfile = tic.file;
    tic.file = TicShortName(*tic.lfile);
  }
  tic.replaces = word.replaces;
  tic.desc = ListedDescription(*description);
  tic.area = tag;
  tic.areaDesc = areaDesc;
  // Gives eight upper-case hex digits with leading zeros: a CRC of 0x1A2B becomes 00001A2B.
  tic.crc = FormatText("%8.8X", static_cast<unsigned>(*crc));
  tic.origin = MainSettings.mainAddressText;
  // The long description, path and seen-by lines start empty, as for a file that just arrived
  // here.
  tic.longDescLines = "";
  tic.pathLines = "";
  tic.seenbyLines = "";
  job.filePath = *filePath;
  // The lambda holds tag and filePath by reference, which works because ForwardFile is called
  // before this function returns. Whatever the file base answers, the lambda returns true.
  job.onQueued = [&tag, &filePath](const std::string& recipient) {
    (void)FileBaseNoteSent(tag, *filePath, recipient, Now());
    return true;
  };
  (void)ForwardFile(job, tic);
}

}  // namespace zorvik
