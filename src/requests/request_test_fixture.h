// The fixture of the request handlers' unit tests: a configuration loaded
// into the Profile from text, ZORVIK.CFG in a temporary directory, and a
// RequestContext for the downlink 2:240/5.0 whose replies are captured
// instead of posted.
#ifndef ZORVIK_REQUESTS_REQUEST_TEST_FIXTURE_H_
#define ZORVIK_REQUESTS_REQUEST_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "requests/request_context.h"
#include "test_util.h"

namespace zorvik {

inline constexpr char kTear[] = "\r--- Zorvik/2 1.07 beta.2k\r";

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    ResetSettings();
    ResetProfile();
    ConfigPath = dir_.Sub("ZORVIK.CFG");
    ctx_.requester = FidoAddress{2, 240, 5, 0};
    ctx_.requesterText = "2:240/5.0";
    ctx_.capturedReplies = &replies_;
  }

  // Loads sections (LF line ends) as the configuration.
  void Load(const std::string& sections) {
    ProfileLoadFromText("[MAIN]\nADDRESS 2:240/1000\n" + sections);
  }

  std::string Value(const std::string& section, const std::string& key) {
    if (!ProfileSelectSection(section))
      return "<no section>";
    return ProfileGetValue(key).value_or("<none>");
  }

  test::TempDir dir_;
  RequestContext ctx_;
  std::vector<std::string> replies_;
};

}  // namespace zorvik

#endif  // ZORVIK_REQUESTS_REQUEST_TEST_FIXTURE_H_
