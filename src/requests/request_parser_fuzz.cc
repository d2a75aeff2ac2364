// Feeds arbitrary requests to the robot's parser: the input up to its first
// LF is the subject, the rest the text. Whatever arrives, the parser reads no
// more than its limits, every line it hands on is a command line (not empty,
// no line break, no leading blank or tab, no control line), and a journal
// holding those lines as replies reads back unchanged, whatever bytes they
// hold. The raw input is also given to the journal reader, which must
// neither crash nor accept a file without its "taken" record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "requests/request_journal.h"
#include "requests/request_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view subject = input.substr(0, split);
  const std::string_view text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const ParsedRequest parsed = ParseRequest(subject, text);
  if (parsed.lines.size() > kMaxRequestLines)
    std::abort();
  std::size_t bytes = 0;
  for (const std::string& line : parsed.lines) {
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos || line[0] == ' ' ||
        line[0] == '\t' || line[0] == '\x01')
      std::abort();
    bytes += line.size();
  }
  if (bytes > kMaxRequestBytes)
    std::abort();
  if (text.size() > kMaxRequestBytes && text.substr(0, kMaxRequestBytes).find('\0') ==
                                            std::string_view::npos && !parsed.cut)
    std::abort();

  RequestJournal journal;
  journal.folder = std::string(subject);
  journal.replyTo = std::string(subject);
  journal.replies = parsed.lines;
  ProfileEdit& edit = journal.edits.emplace_back();
  edit.section = std::string(subject);
  edit.key = "Password";
  edit.value = std::string(text.substr(0, 64));
  RequestJournal back;
  if (!DecodeRequestJournal(EncodeRequestJournal(journal), &back) ||
      back.replies != journal.replies || back.folder != journal.folder ||
      back.edits != journal.edits || back.saved || back.posted.size() != journal.replies.size())
    std::abort();

  RequestJournal any;
  if (DecodeRequestJournal(input, &any) && input.find("taken ") == std::string_view::npos)
    std::abort();

  // A batch of the journal twice reads back whole; any input read as a
  // batch holds a request and one mark flag per request.
  RequestBatch batch;
  batch.folder = journal.folder;
  batch.edits = std::move(journal.edits);
  journal.edits.clear();
  batch.requests = {journal, journal};
  RequestBatch batchBack;
  if (!DecodeRequestBatch(EncodeRequestBatch(batch), &batchBack) ||
      batchBack.requests.size() != 2 || batchBack.edits != batch.edits ||
      batchBack.requests[1].replies != journal.replies || batchBack.saved)
    std::abort();
  RequestBatch anyBatch;
  if (DecodeRequestBatch(input, &anyBatch) &&
      (anyBatch.requests.empty() || anyBatch.marked.size() != anyBatch.requests.size()))
    std::abort();
  return 0;
}
