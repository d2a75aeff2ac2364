// Placeholder until the settings reader lands: the record exists so that
// modules reading it link.
#include "core/settings.h"

namespace zorvik {

MainSettingsRecord MainSettings;

bool LoadSettings(std::string_view) { return false; }

bool MatchOwnAddress(FidoAddress address, FidoAddress* matched) {
  *matched = MainSettings.mainAddress;
  if (address == MainSettings.mainAddress) return true;
  for (const FidoAddress& aka : MainSettings.akas) {
    if (aka.zone == 0) break;
    if (aka == address) {
      *matched = aka;
      return true;
    }
  }
  return false;
}

void ResetSettings() { MainSettings = MainSettingsRecord{}; }

}  // namespace zorvik
