// A throw-away node for netmail robot scenarios: a configuration with two
// downlinks and three areas, a netmail folder of either base type, helpers
// that put requests into the folder and read the replies back through the
// message-base library, and a runner for the built binary.
#ifndef ZORVIK_TESTS_SCENARIO_REQUEST_NODE_H_
#define ZORVIK_TESTS_SCENARIO_REQUEST_NODE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/address.h"
#include "core/profile.h"
#include "msgbase/msgbase.h"
#include "test_util.h"

namespace zorvik::test {

// Own addresses: main 2:240/1000, AKA 2:240/1001. Downlinks 2:240/5
// (password SECRET, group FILES, Flags Crash) and the point 2:240/6.1
// (password POINT, groups FILES TOOLS, Flags KillS AkaMatch TinySeen).
inline constexpr FidoAddress kNodeMain{2, 240, 1000, 0};
inline constexpr FidoAddress kNodeAka{2, 240, 1001, 0};
inline constexpr FidoAddress kDownlink{2, 240, 5, 0};
inline constexpr FidoAddress kPointDownlink{2, 240, 6, 1};

inline std::string RequestNodeMain(const std::string& netmail, const std::string& extra) {
  return "[MAIN]\n"
         "ADDRESS        2:240/1000\n"
         "AKA            2:240/1001\n"
         "SYSOP          Sys Op\n"
         "RAIDALIAS      Zorvik Robot\n"
         "DEFAULTORIGIN  Scenario node\n"
         "DEFAULTSUBJECT New files\n"
         "HoldDir        hold\n"
         "DupeDir        dupe\n"
         "INBOUND        in\n"
         "NETMAIL        " +
         netmail +
         "\n"
         "MailerBase     out\n"
         "Passthru       pass\n"
         "NewAreas       new\n"
         "TempDir        temp\n"
         "LOGFILE        zorvik.log\n" +
         extra;
}

inline constexpr char kRequestNodeSections[] =
    "[DOWNLINK 2:240/5.0]\n"
    "Password       Secret\n"
    "Groups         FILES\n"
    "Flags          Crash\n"
    "[DOWNLINK 2:240/6.1]\n"
    "Password       Point\n"
    "Groups         FILES TOOLS\n"
    "Flags          KillS AkaMatch TinySeen\n"
    "[AREA NEWS]\n"
    "Group          FILES\n"
    "Path           areas/news\n"
    "Desc           News of the day\n"
    "Downlinks      2:240/6.1\n"
    "[AREA UTIL]\n"
    "Group          TOOLS\n"
    "Path           areas/util\n"
    "Desc           Utilities\n"
    "Downlinks      2:240/5.0 2:240/6.1\n"
    "[AREA SECRET]\n"
    "Group          PRIVATE\n"
    "Path           areas/secret\n";

struct StoredRequest {
  MessageHeader header;
  std::string text;
};

class RequestNode {
 public:
  // folder: "netmail" (a *.msg directory) or "$netmail/robot" (Squish).
  explicit RequestNode(std::string folder = "netmail") : folder_(std::move(folder)) {
    for (const char* sub : {"in", "out", "hold", "dupe", "pass", "temp", "netmail"})
      MakeDirs(dir_.Sub(sub));
  }

  const std::string& root() const { return dir_.path(); }
  std::string Sub(const std::string& relative) const { return dir_.Sub(relative); }
  const std::string& folder() const { return folder_; }

  void Configure(const std::string& mainExtra = "",
                 const std::string& sections = kRequestNodeSections) {
    WriteFile(Sub("ZORVIK.CFG"), Crlf(RequestNodeMain(folder_, mainExtra) + sections));
  }

  // Writes a message into the folder; returns false when it could not.
  bool Put(const std::string& fromName, FidoAddress from, const std::string& toName,
           FidoAddress to, const std::string& subject, const std::string& text,
           std::uint32_t attributes = 0) {
    auto area = OpenFolder();
    if (!area)
      return false;
    auto message = area->OpenMessage(MessageOpenMode::Create, 0);
    if (!message)
      return false;
    MessageHeader header;
    header.attributes = attributes;
    SetHeaderText(&header.fromName, fromName);
    SetHeaderText(&header.toName, toName);
    SetHeaderText(&header.subject, subject);
    header.origAddress = from;
    header.destAddress = to;
    SetHeaderText(&header.fidoDate, "07 Mar 26  09:00:00");
    std::string control = "\x01MSGID: " + FormatAddressFull(from) + " 12345678";
    return message->Write(header, text, static_cast<std::uint32_t>(text.size()), control);
  }

  // A request from the node downlink 2:240/5 to the robot at the main address.
  bool Request(const std::string& subject, const std::string& text) {
    return Put("Joe Downlink", kDownlink, "Zorvik", kNodeMain, subject, text);
  }

  // Every message of the folder in number order.
  std::vector<StoredRequest> Messages() {
    std::vector<StoredRequest> messages;
    auto area = OpenFolder();
    if (!area)
      return messages;
    for (std::uint32_t n = 1; n <= area->HighestNumber(); ++n) {
      auto message = area->OpenMessage(MessageOpenMode::ReadWrite, n);
      if (!message)
        continue;
      StoredRequest stored;
      if (message->Read(&stored.header, 0, 1u << 24, &stored.text, 0, nullptr))
        messages.push_back(std::move(stored));
    }
    return messages;
  }

  // The messages the robot wrote, in number order, texts without a final NUL
  // and without leading CRs (a *.msg reader counts those to the control
  // lines before the text).
  std::vector<StoredRequest> Replies() {
    std::vector<StoredRequest> replies;
    for (StoredRequest& message : Messages()) {
      if (HeaderText(message.header.fromName) != "Zorvik/2" ||
          HeaderText(message.header.subject) != "Your recent request")
        continue;
      if (!message.text.empty() && message.text.back() == '\0')
        message.text.pop_back();
      message.text.erase(0, message.text.find_first_not_of('\r'));
      replies.push_back(std::move(message));
    }
    return replies;
  }

  RunResult Run(const std::vector<std::string>& args = {"scan"}) {
    return RunZorvik(root(), args, {{"TZ", "UTC"}});
  }

  std::string Config() const { return ReadFile(Sub("ZORVIK.CFG")); }
  // A value of the saved configuration; "<none>" when the key is missing.
  std::string ConfigValue(const std::string& section, const std::string& key) const {
    ProfileLoadFromText(Config());
    if (!ProfileSelectSection(section))
      return "<no section>";
    return ProfileGetValue(key).value_or("<none>");
  }
  std::string Log() const { return ReadFile(Sub("zorvik.log")); }

 private:
  std::unique_ptr<AreaHandle> OpenFolder() {
    MsgBaseStartup(MsgBaseSettings{});
    std::string path = folder_;
    MsgBaseType type = MsgBaseType::Msg;
    if (path[0] == '$') {
      type = MsgBaseType::Squish;
      path.erase(0, 1);
    }
    return MsgBaseOpenArea(Sub(path), kOpenCreate, type);
  }

  TempDir dir_;
  std::string folder_;
};

}  // namespace zorvik::test

#endif  // ZORVIK_TESTS_SCENARIO_REQUEST_NODE_H_
