#include "distribution/forward.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/file_utils.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/settings.h"
#include "core/text.h"
#include "distribution/outbound.h"
#include "distribution/paused_downlinks.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/fs.h"
#include "tic/tic_file.h"

namespace zorvik {
namespace {

std::string SeenbyLine(std::string_view address) {
  std::string line = "Seenby ";
  line += address;
  line += '\n';
  return line;
}

// The own address text whose seen-by line this node adds.
std::string OwnSeenbyText(const ForwardJob& job) {
  if (job.variant == ForwardVariant::Tick && job.useAka) {
    // A UseAka that is no address at all would put a meaningless seen-by line
    // into every TIC; the file is signed with the main address then, so that
    // is the address that has seen it.
    FidoAddress parsed;
    if (ParseAddress(*job.useAka, &parsed))
      return *job.useAka;
  }
  return MainSettings.mainAddressText;
}

// The seen-by lines this forwarding adds: this node, every recipient not yet
// listed, and with AllAka every AKA. served[i] is set for recipients the
// incoming list already holds.
std::string BuildAddedSeenby(const ForwardJob& job, std::string_view incoming,
                             std::vector<bool>* served) {
  // The incoming list is read once for all the addresses asked about; an
  // address text that does not read as one is looked for as a word, as
  // TicSeenbyHolds does.
  const std::vector<FidoAddress> listed = TicSeenbyAddresses(incoming);
  const auto holds = [&](const std::string& text) {
    FidoAddress wanted;
    if (!ParseTicAddress(text, &wanted))
      return ContainsWord(incoming, text);
    return std::find(listed.begin(), listed.end(), wanted) != listed.end();
  };
  std::string added;
  const std::string own = CutAddressText(OwnSeenbyText(job));
  if (!holds(own))
    added += SeenbyLine(own);
  served->assign(job.recipients.size(), false);
  for (std::size_t i = 0; i < job.recipients.size(); ++i) {
    const std::string cut = CutAddressText(job.recipients[i]);
    // A paused downlink gets nothing and is not named as having seen it.
    if (job.variant != ForwardVariant::Send && DownlinkPaused(job.recipients[i])) {
      (*served)[i] = true;
    } else if (holds(cut)) {
      (*served)[i] = true;
    } else {
      added += SeenbyLine(cut);
    }
  }
  if (StrFindNoCase(MainSettings.misc, "AllAka")) {
    for (const FidoAddress& aka : MainSettings.akas) {
      added += SeenbyLine(aka.point != 0 ? FormatAddressFull(aka) : FormatAddress(aka));
    }
  }
  return added;
}

bool IsOwnRecipient(const ForwardJob& job, std::string_view text) {
  switch (job.variant) {
    case ForwardVariant::Tick: {
      FidoAddress address;
      FidoAddress matched;
      return ParseAddress(text, &address) && MatchOwnAddress(address, &matched);
    }
    case ForwardVariant::Send:
      return MainSettings.mainAddressText.find(text) != std::string::npos;
    case ForwardVariant::Rescan:
      return false;
  }
  return false;
}

// One recipient that passed the silent checks, with its Downlink settings.
struct Delivery {
  std::string recipient;
  FidoAddress address;
  std::string password;
  DownlinkFlags flags;
  std::optional<std::string> via;
};

// The silent part of the recipient checks: already served, own address, no
// Downlink section, no Password. A recipient with a password but no valid
// address is reported, since the sysop has configured something unusable.
std::vector<Delivery> PlanDeliveries(const ForwardJob& job, const std::vector<bool>& served) {
  std::vector<Delivery> deliveries;
  for (std::size_t i = 0; i < job.recipients.size(); ++i) {
    const std::string& recipient = job.recipients[i];
    if (served[i] || IsOwnRecipient(job, recipient))
      continue;
    if (!ProfileSelectSection("Downlink " + recipient))
      continue;
    std::optional<std::string> password = ProfileGetValue("Password");
    if (!password)
      continue;
    Delivery delivery;
    delivery.recipient = recipient;
    delivery.password = std::move(*password);
    delivery.flags = ParseDownlinkFlags(ProfileGetValue("Flags"));
    if (job.variant != ForwardVariant::Tick)
      delivery.flags.tinySeen = false;
    delivery.via = ProfileGetValue("Via");
    if (job.variant == ForwardVariant::Rescan) {
      delivery.address = job.requester;
    } else if (!ParseAddress(recipient, &delivery.address)) {
      ReportError("Downlink '" + recipient + "' is not a valid address, nothing sent to it");
      continue;
    }
    deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

FidoAddress SigningAka(const ForwardJob& job, const TicRecord& tic, const Delivery& delivery) {
  FidoAddress signing = MainSettings.mainAddress;
  if (delivery.flags.akaMatch) {
    for (const FidoAddress& aka : MainSettings.akas) {
      if (aka.zone == delivery.address.zone) {
        signing = aka;
        break;
      }
    }
  }
  if (job.variant == ForwardVariant::Tick && job.useAka) {
    FidoAddress useAka;
    FidoAddress matched;
    if (ParseAddress(*job.useAka, &useAka) && MatchOwnAddress(useAka, &matched)) {
      signing = useAka;
    } else {
      ReportError("Warning: Unknown Aka '" + *job.useAka + "' used in area '" +
                  tic.area.value_or("") + "' !");
    }
  }
  return signing;
}

bool Deliver(const ForwardJob& job, const TicRecord& tic, const std::string& addedSeenby,
             const Delivery& delivery, bool truncateAfterSend) {
  const FidoAddress signing = SigningAka(job, tic, delivery);
  FidoAddress destination = delivery.address;
  FidoAddress viaAddress;
  if (delivery.via && ParseAddress(*delivery.via, &viaAddress))
    destination = viaAddress;

  const std::string shown =
      job.variant == ForwardVariant::Rescan ? FormatAddress(job.requester) : delivery.recipient;
  std::printf("  sending to %s ", shown.c_str());
  if (delivery.via)
    std::printf("via %s ", delivery.via->c_str());
  if (!delivery.flags.fileOnly)
    std::fputs("with TIC-File", stdout);
  std::fputs("\n", stdout);

  // Send and rescan have no incoming seen-by list to leave out.
  const bool omitSeenby = job.variant != ForwardVariant::Tick || delivery.flags.tinySeen;
  std::string ticText;
  if (!delivery.flags.fileOnly) {
    TicWriteExtras extras;
    extras.to = delivery.address;
    extras.passOtherLines = !delivery.flags.noPassThru;
    ticText = TicWrite(tic, signing, addedSeenby, delivery.password, delivery.flags.noLdesc,
                       omitSeenby, Now(), extras);
  }
  return OutboundAttach(job.filePath, ticText, MainSettings.holdDir, job.outboundBase, destination,
                        truncateAfterSend, delivery.flags.fileOnly,
                        delivery.flags.flavourExtension, job.resumed);
}

// "%8.8X" of a CRC-32.
std::string CrcText(std::uint32_t crc) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, crc >>= 4)
    text[static_cast<std::size_t>(i)] = kHexDigits[crc & 0xF];
  return text;
}

}  // namespace

DownlinkFlags ParseDownlinkFlags(const std::optional<std::string>& flags) {
  DownlinkFlags parsed;
  if (!flags)
    return parsed;
  parsed.fileOnly = StrFindNoCase(*flags, "FileOnly").has_value();
  parsed.noLdesc = StrFindNoCase(*flags, "NoLdesc").has_value();
  parsed.tinySeen = StrFindNoCase(*flags, "TinySeen").has_value();
  parsed.akaMatch = StrFindNoCase(*flags, "AkaMatch").has_value();
  parsed.noPassThru = StrFindNoCase(*flags, "NoPassThru").has_value();
  // kFlavours lists Hold, Normal, Crash, Direct, Immediate: the last word
  // present wins, whatever its place in the value.
  for (const Flavour& flavour : kFlavours) {
    if (StrFindNoCase(*flags, flavour.keyword))
      parsed.flavourExtension = flavour.extension;
  }
  return parsed;
}

std::string CutAddressText(std::string_view addressText) {
  const std::size_t cut = addressText.find(".0");
  return std::string(addressText.substr(0, cut));
}

namespace {

bool HasText(const std::optional<std::string>& value) {
  return value && value->find_first_not_of(" \t\r\n") != std::string::npos;
}

// The TICs that go out name the size of the file that goes with them, and a
// checksum: the received one, or the file's own when there was none (a TIC
// without Crc, a file sent or hatched here). Nothing is made up for a file
// that cannot be read.
TicRecord WithSizeAndCrc(const TicRecord& tic, const std::string& filePath,
                         std::optional<std::uint64_t> knownSize) {
  TicRecord out = tic;
  if (const std::optional<std::uint64_t> size = knownSize ? knownSize : FileSize(filePath)) {
    out.size = std::to_string(*size);
  }
  if (!HasText(out.crc)) {
    out.crc.reset();
    if (const std::optional<std::uint32_t> crc = Crc32OfFile(filePath))
      out.crc = CrcText(*crc);
  }
  return out;
}

bool AlreadySent(const ForwardJob& job, std::string_view recipient) {
  for (const std::string& sent : job.alreadySent) {
    if (EqualsNoCase(sent, recipient))
      return true;
  }
  return false;
}

}  // namespace

int ForwardFile(const ForwardJob& job, const TicRecord& tic) {
  return ForwardFileReport(job, tic).attached;
}

ForwardReport ForwardFileReport(const ForwardJob& job, const TicRecord& tic) {
  // Send and rescan start a fresh seen-by list.
  std::string_view incoming;
  if (job.variant == ForwardVariant::Tick && tic.seenbyLines)
    incoming = *tic.seenbyLines;
  std::vector<bool> served;
  const std::string addedSeenby = BuildAddedSeenby(job, incoming, &served);
  const std::vector<Delivery> deliveries = PlanDeliveries(job, served);

  // The mailer truncates a "#" file after its first session, so a passthru
  // copy may carry "#" only when a single node receives it; otherwise the
  // other nodes would be sent an empty file.
  const bool truncateAfterSend =
      job.variant == ForwardVariant::Tick && job.passthru && deliveries.size() == 1;

  bool anyTic = false;
  for (const Delivery& delivery : deliveries)
    anyTic = anyTic || !delivery.flags.fileOnly;
  TicRecord measured;
  if (anyTic)
    measured = WithSizeAndCrc(tic, job.filePath, job.fileSize);
  const TicRecord& record = anyTic ? measured : tic;
  ForwardReport report;
  for (const Delivery& delivery : deliveries) {
    if (AlreadySent(job, delivery.recipient))
      continue;
    if (Deliver(job, record, addedSeenby, delivery, truncateAfterSend)) {
      ++report.attached;
      if (!job.onQueued || job.onQueued(delivery.recipient))
        continue;
      ++report.failed;
      report.transient = report.transient && IsTransientErrno(LastFsErrno());
      break;  // what is not recorded must not pile up
    }
    ++report.failed;
    report.transient = report.transient && IsTransientErrno(LastFsErrno());
  }
  return report;
}

void ForwardRescanFiles(const std::vector<RescanFile>& files, FidoAddress requester,
                        bool resumed) {
  WorkingDirectoryGuard guard;
  ForwardJob job;
  job.variant = ForwardVariant::Rescan;
  job.resumed = resumed;
  job.outboundBase = ReadOutboundBase();
  job.requester = requester;
  std::string recipient = FormatAddress(requester);
  if (requester.point == 0)
    recipient += ".0";
  job.recipients.push_back(std::move(recipient));

  for (const RescanFile& file : files) {
    std::printf("  file '%s'\n", file.fileName.c_str());
    // The request scanner found the area in the configuration; should it be
    // gone, the file goes out without the area's Desc and Flags.
    std::optional<std::string> areaDesc;
    std::optional<std::string> flags;
    if (ProfileSelectSection(file.areaSection)) {
      areaDesc = ProfileGetValue("Desc");
      flags = ProfileGetValue("Flags");
    }
    if (flags && StrFindNoCase(*flags, "PassThr"))
      continue;

    TicRecord tic;
    tic.file = file.fileName;
    tic.area = file.areaSection.size() > 5 ? file.areaSection.substr(5) : std::string();
    tic.crc = CrcText(file.crc32);
    tic.desc = file.description;
    tic.areaDesc = areaDesc;
    tic.origin = MainSettings.mainAddressText;
    tic.longDescLines = "";
    // The flow line must name the file as it lies on disk, whatever the case
    // FILES.BBS gives it.
    job.filePath = FindPathNoCase(file.directory, file.fileName)
                       .value_or(JoinPath(file.directory, file.fileName));
    (void)ForwardFile(job, tic);
  }
}

}  // namespace zorvik
