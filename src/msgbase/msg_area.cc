// Base type 1: a directory of "N.msg" files, the message number being the
// file number.
#include <cstdio>
#include <map>
#include <set>

#include "msgbase/base_file.h"
#include "msgbase/formats.h"
#include "msgbase/stored_message.h"
#include "platform/clock.h"
#include "platform/dir_search.h"
#include "platform/fs.h"

namespace zorvik {

namespace {

// Number 1 is where tossers keep their high-water mark; a new message never
// takes it.
constexpr std::uint32_t kFirstNewNumber = 2;
constexpr int kMaxCreateTries = 1000;

// The number of a "<digits>.msg" name in any letter case, or 0.
std::uint32_t MessageFileNumber(std::string_view name) {
  constexpr std::string_view kExt = ".msg";
  if (name.size() <= kExt.size() || !EqualsNoCase(name.substr(name.size() - kExt.size()), kExt)) {
    return 0;
  }
  std::string_view digits = name.substr(0, name.size() - kExt.size());
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu)
      return 0;
  }
  return static_cast<std::uint32_t>(value);
}

// An empty message file this old is left over, not being written: other
// programs fill a message they create within moments.
constexpr std::time_t kAbandonedAfterSeconds = 60;

bool IsAbandoned(const DirEntry& entry) {
  return RealNow() - entry.modTime >= kAbandonedAfterSeconds;
}

// Removes the temporary files of ours that a killed writer left in dir
// (".zv<pid>_<n>.tmp"), once per directory and process. true the first
// time for dir: the caller then looks for empty messages too.
bool SweepOurTemporaryFiles(const std::string& dir) {
  static std::set<std::string> swept;
  if (!swept.insert(dir).second)
    return false;
  (void)RemoveDeadRunsTemporaryFiles(dir);
  return true;
}

std::string CanonicalName(std::uint32_t number) {
  return std::to_string(number) + ".msg";
}

class StoredMessageArea;

class StoredMessageHandle : public MessageHandle {
 public:
  // A new message; its number and path are chosen when it is written.
  StoredMessageHandle(StoredMessageArea* area, std::uint32_t number, std::string path)
      : area_(area), number_(number), path_(std::move(path)), isNew_(true) {}
  // An existing message, read from its file.
  StoredMessageHandle(StoredMessageArea* area, std::uint32_t number, std::string path,
                      std::string file, StoredMessage parsed)
      : area_(area),
        number_(number),
        path_(std::move(path)),
        isNew_(false),
        file_(std::move(file)),
        parsed_(std::move(parsed)) {}
  ~StoredMessageHandle() override { Close(); }

  bool Read(MessageHeader* header, std::uint32_t textOffset, std::uint32_t textBytes,
            std::string* text, std::uint32_t controlBytes, std::string* control) override;
  bool Write(const MessageHeader& header, std::string_view text, std::uint32_t totalTextLength,
             std::string_view control) override;
  bool RewriteHeader(const MessageHeader& header) override;
  std::optional<std::uint32_t> TextLength() override;
  std::optional<std::uint32_t> ControlLength() override;
  void Close() override;

 private:
  StoredMessageArea* area_;
  std::uint32_t number_;
  std::string path_;
  bool isNew_;
  bool written_ = false;
  bool closed_ = false;
  std::string file_;  // the whole file as read
  StoredMessage parsed_;
};

class StoredMessageArea : public AreaHandle {
 public:
  StoredMessageArea(std::string dir, bool echomail) : dir_(std::move(dir)), echomail_(echomail) {}

  // sweep: empty files that a killed writer left are looked for (a stat of
  // every entry); without it a name that is plainly N.msg costs nothing.
  [[nodiscard]] bool Scan(bool sweep);
  std::uint32_t NumberOfMessages() override { return static_cast<std::uint32_t>(files_.size()); }
  std::uint32_t HighestNumber() override { return files_.empty() ? 0 : files_.rbegin()->first; }
  std::uint32_t CurrentHighestNumber() override;
  std::unique_ptr<MessageHandle> OpenMessage(MessageOpenMode mode, std::uint32_t number) override;
  bool KillMessage(std::uint32_t number) override;

  // Stores contents as a new message under the first free number from the
  // highest + 1 on; the number, with *path set, or nullopt with *err set.
  std::optional<std::uint32_t> Place(std::string_view contents, std::string* path,
                                     std::string* err);

  bool echomail() const { return echomail_; }

 private:
  std::unique_ptr<MessageHandle> CreateMessage();
  std::unique_ptr<MessageHandle> OpenExisting(std::uint32_t number);

  std::string dir_;
  bool echomail_;
  std::map<std::uint32_t, std::string> files_;  // number -> name as found
};

bool StoredMessageArea::Scan(bool sweep) {
  if (!sweep) {
    auto names = ListNames(dir_, "*.msg");
    if (!names)
      return false;
    files_.clear();
    for (const NameEntry& entry : *names) {
      const std::uint32_t number = MessageFileNumber(entry.name);
      if (number == 0)
        continue;
      if (!entry.regular && !FileExists(JoinPath(dir_, entry.name)))
        continue;  // what the full listing leaves out too
      auto [it, inserted] = files_.emplace(number, entry.name);
      if (!inserted && entry.name == CanonicalName(number))
        it->second = entry.name;
    }
    return true;
  }
  auto entries = ListDirectory(dir_, "*.msg");
  if (!entries)
    return false;
  files_.clear();
  for (const DirEntry& entry : *entries) {
    std::uint32_t number = MessageFileNumber(entry.name);
    if (number == 0)
      continue;
    if (entry.size == 0 && IsAbandoned(entry)) {
      // An empty N.msg is a message whose writer was killed before it wrote
      // a byte: no reader can take anything from it, and it would stay.
      if (RemoveFile(JoinPath(dir_, entry.name)) == FsResult::Ok)
        continue;
    }
    // Of two spellings of one number the lower-case "N.msg" is the one we
    // write, so it is the one we read.
    auto [it, inserted] = files_.emplace(number, entry.name);
    if (!inserted && entry.name == CanonicalName(number))
      it->second = entry.name;
  }
  return true;
}

std::uint32_t StoredMessageArea::CurrentHighestNumber() {
  // Another writer numbers its messages from the highest on, as we do.
  for (std::uint32_t next = HighestNumber() + 1; next != 0; ++next) {
    const std::string name = CanonicalName(next);
    if (!FileExists(JoinPath(dir_, name)))
      break;
    files_.emplace(next, name);
  }
  return HighestNumber();
}

std::unique_ptr<MessageHandle> StoredMessageArea::OpenMessage(MessageOpenMode mode,
                                                              std::uint32_t number) {
  if (mode == MessageOpenMode::Create)
    return number == 0 ? CreateMessage() : nullptr;
  return OpenExisting(number);
}

std::unique_ptr<MessageHandle> StoredMessageArea::CreateMessage() {
  if (HighestNumber() == 0xFFFFFFFFu)
    return nullptr;  // no number can follow the highest
  // The number is chosen when the message is written: the whole file is
  // linked into place under the first free number, so that a kill leaves
  // either the whole message or none, never an empty N.msg.
  return std::make_unique<StoredMessageHandle>(this, 0, std::string());
}

std::optional<std::uint32_t> StoredMessageArea::Place(std::string_view contents, std::string* path,
                                                      std::string* err) {
  std::uint64_t number = std::max<std::uint64_t>(HighestNumber() + 1ull, kFirstNewNumber);
  for (int tries = 0; tries < kMaxCreateTries && number <= 0xFFFFFFFFu; ++tries, ++number) {
    auto n = static_cast<std::uint32_t>(number);
    if (files_.count(n) != 0)
      continue;
    const std::string candidate = JoinPath(dir_, CanonicalName(n));
    switch (CreateWholeFileExclusive(candidate, contents, err)) {
      case CreateResult::Created:
        files_[n] = CanonicalName(n);
        *path = candidate;
        NoteDeferredWrite(candidate);
        return n;
      case CreateResult::Exists:
        continue;  // another writer took the number meanwhile
      case CreateResult::Failed:
        return std::nullopt;
    }
  }
  if (err && err->empty())
    *err = "no free message number in " + dir_;
  return std::nullopt;
}

std::unique_ptr<MessageHandle> StoredMessageArea::OpenExisting(std::uint32_t number) {
  auto it = files_.find(number);
  if (it == files_.end())
    return nullptr;
  std::string path = JoinPath(dir_, it->second);
  std::string err;
  std::optional<std::string> file = ReadWholeFile(path, &err);
  if (!file) {
    if (FileExists(path))
      ReportMsgBaseDamage("Cannot read message " + path + ": " + err);
    return nullptr;
  }
  std::optional<StoredMessage> parsed = ParseStoredMessage(*file, MsgBaseDefaultZone());
  if (!parsed) {
    ReportMsgBaseDamage("Message " + path + " is shorter than its header, passed over");
    return nullptr;
  }
  return std::make_unique<StoredMessageHandle>(this, number, path, std::move(*file),
                                               std::move(*parsed));
}

bool StoredMessageArea::KillMessage(std::uint32_t number) {
  auto it = files_.find(number);
  if (it == files_.end())
    return false;
  std::string err;
  const std::string path = JoinPath(dir_, it->second);
  FsResult removed = RemoveFile(path, &err);
  if (removed == FsResult::Failed) {
    ReportMsgBaseDamage("Cannot delete message: " + err);
    return false;
  }
  files_.erase(it);
  NoteDeferredWrite(path);  // the directory's entry
  return removed == FsResult::Ok;
}

bool StoredMessageHandle::Read(MessageHeader* header, std::uint32_t textOffset,
                               std::uint32_t textBytes, std::string* text,
                               std::uint32_t controlBytes, std::string* control) {
  if (isNew_)
    return false;
  if (header != nullptr)
    *header = parsed_.header;
  if (text != nullptr) {
    std::size_t length = file_.size() - parsed_.textStart;
    std::size_t offset = std::min<std::size_t>(textOffset, length);
    *text =
        file_.substr(parsed_.textStart + offset, std::min<std::size_t>(textBytes, length - offset));
  }
  if (control != nullptr)
    *control = parsed_.control.substr(0, controlBytes);
  return true;
}

bool StoredMessageHandle::Write(const MessageHeader& header, std::string_view text,
                                std::uint32_t /*totalTextLength*/, std::string_view control) {
  if (!isNew_ || written_ || closed_)
    return false;
  std::string err;
  const std::string file =
      BuildStoredMessage(header, text, control, MsgBaseDefaultZone(), area_->echomail());
  const std::optional<std::uint32_t> number = area_->Place(file, &path_, &err);
  if (!number) {
    ReportMsgBaseDamage("Cannot write message: " + err);
    return false;
  }
  number_ = *number;
  written_ = true;
  return true;
}

bool StoredMessageHandle::RewriteHeader(const MessageHeader& header) {
  if (isNew_ || closed_)
    return false;
  MessageBaseFile file;
  std::string current;
  if (!file.Open(path_) || !file.ReadAt(0, kStoredHeaderSize, &current)) {
    ReportMsgBaseDamage("Cannot reread message " + path_ + ", header not rewritten");
    return false;
  }
  // Never overwrite a header other than the one that was read.
  if (current != std::string_view(file_).substr(0, kStoredHeaderSize)) {
    ReportMsgBaseDamage("Message " + path_ + " changed since it was read, header not rewritten");
    return false;
  }
  std::string encoded = EncodeStoredHeader(header, current, parsed_.header);
  if (!file.WriteAt(0, encoded)) {
    ReportMsgBaseDamage("Cannot rewrite header of message " + path_);
    return false;
  }
  file_.replace(0, kStoredHeaderSize, encoded);
  parsed_.header = header;
  return true;
}

std::optional<std::uint32_t> StoredMessageHandle::TextLength() {
  if (isNew_)
    return std::nullopt;
  return static_cast<std::uint32_t>(file_.size() - parsed_.textStart);
}

std::optional<std::uint32_t> StoredMessageHandle::ControlLength() {
  if (isNew_)
    return std::nullopt;
  return parsed_.controlLength;
}

void StoredMessageHandle::Close() {
  if (closed_)
    return;
  closed_ = true;
}

}  // namespace

std::unique_ptr<AreaHandle> OpenStoredMessageArea(const std::string& dir, bool create,
                                                  bool echomail) {
  if (!IsDirectory(dir)) {
    if (!create || MakeDirectory(dir) != FsResult::Ok)
      return nullptr;
  }
  const bool sweep = create && SweepOurTemporaryFiles(dir);
  auto area = std::make_unique<StoredMessageArea>(dir, echomail);
  if (!area->Scan(sweep))
    return nullptr;
  return area;
}

}  // namespace zorvik
