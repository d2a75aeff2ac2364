/*
 * Decides whether a downlink is paused, from the word Paused in the Flags of its DOWNLINK section,
 * and whether a busy record belongs to such a downlink, by matching its flow base name and then
 * its outbound directory. A ProfileSectionKeeper in each check puts back the profile's current
 * section afterwards.
 */
#include "distribution/paused_downlinks.h"

#include "core/address.h"
#include "core/profile.h"
#include "core/text.h"
#include "distribution/outbound.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

constexpr std::string_view kDownlinkPrefix = "DOWNLINK ";

// Directories compare without a trailing slash.
std::string_view WithoutSlash(std::string_view path) {
  // The size check keeps a lone "/" intact; "/out//" becomes "/out".
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

}  // namespace

bool FlagsSayPaused(const std::optional<std::string>& flags) {
  return flags && ContainsWord(*flags, kPausedFlag);
}

bool DownlinkPaused(std::string_view addressText) {
  ProfileSectionKeeper keeper;
  // No DOWNLINK section for the address counts as not paused.
  if (!ProfileSelectSection(std::string(kDownlinkPrefix) + std::string(addressText)))
    return false;
  return FlagsSayPaused(ProfileGetValue("Flags"));
}

bool BusyRecordOfPausedDownlink(const BusyRecord& record) {
  ProfileSectionKeeper keeper;
  std::optional<std::string> outboundBase;
  for (bool ok = ProfileSelectFirstSection(kDownlinkPrefix); ok;
       ok = ProfileSelectNextSection(kDownlinkPrefix)) {
    if (!FlagsSayPaused(ProfileGetValue("Flags")) || ProfileGetValue("Via"))
      continue;
    FidoAddress address;
    const std::string name = *ProfileCurrentSectionName();
    if (!ParseAddress(std::string_view(name).substr(kDownlinkPrefix.size()), &address))
      continue;
    if (!EqualsNoCase(record.baseName, FlowBaseName(address)))
      continue;
    // MailerBase is read at most once per call, and only when a base name matches; the downlink's
    // section is selected again before the walk goes on.
    if (!outboundBase) {
      // MailerBase as configured; the records hold it as OutboundAttach
      // wrote it.
      std::optional<std::string> base;
      if (ProfileSelectSection("MAIN"))
        base = ProfileGetValue("MailerBase");
      outboundBase = base.value_or("");
      (void)ProfileSelectSection(name);
    }
    const std::string directory = OutboundDirectory(*outboundBase, address);
    const std::string_view wanted = WithoutSlash(directory);
    const std::string_view held = WithoutSlash(record.directory);
    // A relative MailerBase was made absolute in the record.
    if (held == wanted ||
        (held.size() > wanted.size() && held.substr(held.size() - wanted.size()) == wanted &&
         held[held.size() - wanted.size() - 1] == '/'))
      return true;
  }
  return false;
}

}  // namespace zorvik
