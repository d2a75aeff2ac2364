// Fuzzes the readers (and the writers over what they read) of both base
// formats with arbitrary base files.
//
// Input: one selector byte; for a Squish base then a u32 length n, n bytes of
// PATH.sqd and the rest as PATH.sqi; for a stored-message folder the rest is
// the file 2.msg (next to an intact 1.msg). Every message is opened, read
// whole and in pieces and its header rewritten; then a message is appended
// and the first and last are killed; then everything is read again.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "msgbase/msgbase.h"
#include "msgbase/stored_message.h"
#include "platform/fs.h"

namespace {

using namespace zorvik;

void Quiet(std::string_view) {}

const std::string& WorkDir() {
  static const std::string dir = [] {
    std::random_device random;
    std::string path = "/tmp/zorvik-fuzz-" + std::to_string(random()) + std::to_string(random());
    (void)MakeDirectory(path);
    return path;
  }();
  return dir;
}

void Put(const std::string& path, std::string_view bytes) {
  UniqueFile file = OpenFile(path, "wb");
  if (file == nullptr)
    return;
  if (!bytes.empty())
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  (void)CloseChecked(file);
}

void ReadAll(AreaHandle* area) {
  std::uint32_t count = area->HighestNumber();
  if (count > 64)
    count = 64;
  for (std::uint32_t n = 0; n <= count + 1; ++n) {
    auto msg = area->OpenMessage(MessageOpenMode::ReadWrite, n);
    if (msg == nullptr)
      continue;
    MessageHeader header;
    std::string text, control;
    (void)msg->TextLength();
    (void)msg->ControlLength();
    if (!msg->Read(&header, 0, 1 << 20, &text, 1 << 16, &control))
      continue;
    (void)msg->Read(nullptr, 7, 3, &text, 2, &control);
    header.attributes |= kMsgAttrReceived;
    (void)msg->RewriteHeader(header);
  }
}

void Exercise(const std::string& path, MsgBaseType type) {
  {
    auto area = MsgBaseOpenArea(path, kOpenCreate, type);
    if (area == nullptr)
      return;
    ReadAll(area.get());
    if (auto msg = area->OpenMessage(MessageOpenMode::Create, 0)) {
      MessageHeader header;
      SetHeaderText(&header.toName, "All");
      std::string control("\x01MSGID: 2:1/2.0 00000011", 25);
      (void)msg->Write(header, "text\r", 5, control);
    }
    (void)area->KillMessage(1);
    (void)area->KillMessage(area->HighestNumber());
  }
  auto again = MsgBaseOpenArea(path, kOpenCreate, type);
  if (again != nullptr)
    ReadAll(again.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  SetMsgBaseReporter(&Quiet);
  MsgBaseStartup(MsgBaseSettings{});
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& dir = WorkDir();

  if (data[0] & 1) {
    (void)ParseStoredMessage(input, 2);
    std::string area = JoinPath(dir, "msg");
    (void)MakeDirectory(area);
    for (int n = 1; n <= 4; ++n)
      (void)RemoveFile(JoinPath(area, std::to_string(n) + ".msg"));
    Put(JoinPath(area, "1.msg"), std::string(200, '\0'));
    Put(JoinPath(area, "2.msg"), input);
    Exercise(area, MsgBaseType::Msg);
  } else {
    if (input.size() < 4)
      return 0;
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[0])) |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[1])) << 8 |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[2])) << 16 |
                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(input[3])) << 24;
    input.remove_prefix(4);
    if (n > input.size())
      n = static_cast<std::uint32_t>(input.size());
    std::string base = JoinPath(dir, "echo");
    Put(base + ".sqd", input.substr(0, n));
    Put(base + ".sqi", input.substr(n));
    Exercise(base, MsgBaseType::Squish);
  }
  return 0;
}
