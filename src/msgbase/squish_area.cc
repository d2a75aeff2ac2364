// Base type 2: a Squish base, PATH.sqd (frames) and PATH.sqi (index).
//
// Every operation re-reads the base header, and the files are read without
// a buffer, so several handles on one base (and other programs between our
// operations) see each other's changes. An update, and a walk, open the
// files afresh first: a packer may have put a new base in place.
// Every change is made under the lock other Squish software takes, an
// exclusive record lock on byte 0 of the data file: a tosser writing the same
// base at the same time waits for us, and we for it, and neither writes over
// the other's header, index records or frames.
// Nothing is written into a frame, a chain link or an index slot that was not
// read and checked first; a damaged part is reported and left as it is.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "msgbase/base_file.h"
#include "msgbase/byte_order.h"
#include "msgbase/formats.h"
#include "msgbase/squish_format.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"

namespace zorvik {

namespace {

// Bytes of the XMSG that the recipient-name hash may run over: other writers
// hash a name that fills its field on into the subject behind it.
constexpr std::size_t kToOffset = 40;
constexpr std::size_t kToAndSubjectSize = 36 + 72;

// An update polls another program's lock on the base this often, for as
// long as SquishLockWait() allows: their updates take milliseconds, a whole
// toss may take a while.
constexpr int kLockRetryMilliseconds = 100;

std::uint32_t IndexHash(const std::array<std::uint8_t, kMessageHeaderSize>& xmsg,
                        std::uint32_t attributes) {
  std::string_view name(reinterpret_cast<const char*>(xmsg.data()) + kToOffset, kToAndSubjectSize);
  std::uint32_t hash = SquishNameHash(name);
  if (attributes & kMsgAttrReceived)
    hash |= 0x80000000u;
  return hash;
}

// Why the frame header f, read at ofs, cannot be a frame of the base h;
// nullopt when it can.
std::optional<std::string> FrameFault(std::uint32_t ofs, const SquishFrameHeader& f,
                                      const SquishBaseHeader& h) {
  if (f.id != kSquishFrameId)
    return "frame at " + std::to_string(ofs) + " has a wrong id";
  if (f.next > h.endFrame || f.prev > h.endFrame)
    return "frame at " + std::to_string(ofs) + " links outside the frames";
  return std::nullopt;
}

// Why the sound frame f at ofs holds no message that can be read from a data
// file of fileSize bytes; nullopt when it holds one.
std::optional<std::string> MessageFrameFault(std::uint32_t ofs, const SquishFrameHeader& f,
                                             std::uint64_t fileSize) {
  if (f.type != kSquishFrameNormal)
    return "frame at " + std::to_string(ofs) + " holds no message";
  if (f.msgLength > f.frameLength ||
      f.msgLength < static_cast<std::uint64_t>(kMessageHeaderSize) + f.clen) {
    return "frame at " + std::to_string(ofs) + " has inconsistent lengths";
  }
  if (static_cast<std::uint64_t>(ofs) + kSquishFrameHeaderSize + f.msgLength > fileSize)
    return "message at " + std::to_string(ofs) + " runs beyond the end of the file";
  return std::nullopt;
}

class SquishArea;

class SquishMessageHandle : public MessageHandle {
 public:
  // A new message, placed when written.
  explicit SquishMessageHandle(SquishArea* area) : area_(area), isNew_(true) {}
  // An existing message in the frame at frame.
  SquishMessageHandle(SquishArea* area, std::uint32_t number, std::uint32_t frame,
                      std::uint32_t umsgid, std::uint32_t textLength, MessageHeader header,
                      std::string control)
      : area_(area),
        isNew_(false),
        number_(number),
        frame_(frame),
        umsgid_(umsgid),
        textLength_(textLength),
        header_(std::move(header)),
        control_(std::move(control)) {}

  bool Read(MessageHeader* header, std::uint32_t textOffset, std::uint32_t textBytes,
            std::string* text, std::uint32_t controlBytes, std::string* control) override;
  bool Write(const MessageHeader& header, std::string_view text, std::uint32_t totalTextLength,
             std::string_view control) override;
  bool RewriteHeader(const MessageHeader& header) override;
  bool Current() const override;
  std::optional<std::uint32_t> TextLength() override;
  std::optional<std::uint32_t> ControlLength() override;
  void Close() override { closed_ = true; }

  // What the message was read with: the hold of the base then (0: none),
  // the count of changes made under it by then, its index record, and its
  // text when it was read with the rest.
  void SetRead(std::uint64_t hold, std::size_t changes, const SquishIndexRecord& record,
               std::optional<std::string> text) {
    readHold_ = hold;
    changesAtRead_ = changes;
    record_ = record;
    text_ = std::move(text);
  }

 private:
  SquishArea* area_;
  bool isNew_;
  bool written_ = false;
  bool closed_ = false;
  std::uint32_t number_ = 0;  // when opened; a kill may have moved it since
  std::uint32_t frame_ = 0;
  std::uint32_t umsgid_ = 0;
  std::uint32_t textLength_ = 0;
  MessageHeader header_;
  std::string control_;  // as stored, clen bytes
  std::uint64_t readHold_ = 0;
  std::size_t changesAtRead_ = 0;
  SquishIndexRecord record_;
  std::optional<std::string> text_;  // the whole text, when read with the rest
};

class SquishArea : public AreaHandle {
 public:
  explicit SquishArea(std::string basePath) : basePath_(std::move(basePath)) {}

  [[nodiscard]] bool Open(const std::string& dataPath, const std::string& indexPath);

  std::uint32_t NumberOfMessages() override;
  std::uint32_t HighestNumber() override { return NumberOfMessages(); }
  std::unique_ptr<MessageHandle> OpenMessage(MessageOpenMode mode, std::uint32_t number) override;
  std::unique_ptr<MessageWalk> WalkMessages(std::uint32_t first) override;
  std::size_t AppendMessages(const std::vector<NewMessage>& messages) override;
  bool KillMessage(std::uint32_t number) override;
  bool BeginUpdates() override;
  void EndUpdates() override;
  void Close() override {
    EndUpdates();
    data_.Close();
    index_.Close();
  }

  // Appends a message; the unique id it got, or nullopt.
  std::optional<std::uint32_t> Append(const MessageHeader& header, std::string_view text,
                                      std::uint32_t totalTextLength, std::string_view control);
  [[nodiscard]] bool RewriteHeader(std::uint32_t frame, std::uint32_t umsgid, std::uint32_t number,
                                   const MessageHeader& header);
  [[nodiscard]] bool ReadText(std::uint32_t frame, std::uint32_t clen, std::uint32_t offset,
                              std::uint32_t bytes, std::string* text);
  // Writes header over old, the header of the message number in frame,
  // which is current (SquishMessageHandle::Current): only the bytes that
  // differ, and the index record when it changes from record, which then
  // holds the new one. Nothing is read.
  [[nodiscard]] bool RewriteCurrentHeader(std::uint32_t frame, std::uint32_t umsgid,
                                          std::uint32_t number, const MessageHeader& old,
                                          SquishIndexRecord* record, const MessageHeader& header);

  // The hold of BeginUpdates the base is under now; 0 when it is not held.
  std::uint64_t CurrentHold() const { return held_.held() ? hold_ : 0; }
  // How many messages were removed or rewritten under the current hold.
  std::size_t ChangeCount() const { return changes_.size(); }
  // Whether the message read as number under hold, after changes of the
  // hold's changes, is still there and as read.
  bool StillCurrent(std::uint64_t hold, std::size_t changes, std::uint32_t number) const {
    if (hold == 0 || hold != CurrentHold() || changes > changes_.size())
      return false;
    for (std::size_t i = changes; i < changes_.size(); ++i) {
      const Change& c = changes_[i];
      if (c.removed ? c.number <= number : c.number == number)
        return false;
    }
    return true;
  }

 private:
  friend class SquishWalk;

  void Damage(const std::string& what) {
    ReportMsgBaseDamage("Squish base " + basePath_ + ": " + what);
  }
  // Takes the base lock into *lock, waiting a bounded time for another
  // holder, and reloads the files; false (reported) when it cannot be had.
  [[nodiscard]] bool LockBase(FileRangeLock* lock, const char* action);
  // Opens both files afresh, so that a base another program put in place of
  // the one opened (a packer writes a new one) is the one read and written.
  // false when they cannot be opened, or no longer for writing.
  [[nodiscard]] bool Reload();
  std::optional<SquishBaseHeader> LoadHeader();
  [[nodiscard]] bool StoreHeader(const SquishBaseHeader& h);
  // The frame header at ofs when ofs lies inside the frames and the id is
  // right; nullopt (and *why) otherwise.
  std::optional<SquishFrameHeader> LoadFrame(std::uint32_t ofs, const SquishBaseHeader& h,
                                             std::string* why);
  // LoadFrame plus the checks for a readable message frame.
  std::optional<SquishFrameHeader> LoadMessageFrame(std::uint32_t ofs, const SquishBaseHeader& h,
                                                    std::string* why);
  [[nodiscard]] bool StoreFrame(std::uint32_t ofs, const SquishFrameHeader& f);
  // The first count index records; nullopt when the index is shorter.
  std::optional<std::vector<SquishIndexRecord>> LoadIndex(std::uint32_t count);
  [[nodiscard]] bool StoreIndex(std::uint32_t slot, const std::vector<SquishIndexRecord>& records);
  // The index slot of the message in frame with that id, trying the slot of
  // number first; nullopt when it is not in the index.
  std::optional<std::uint32_t> FindIndexSlot(const SquishBaseHeader& h, std::uint32_t frame,
                                             std::uint32_t umsgid, std::uint32_t number);
  // Unlinks message number from both chains and the index; h is updated.
  [[nodiscard]] bool Kill(std::uint32_t number, SquishBaseHeader* h);
  // A free frame of at least need bytes, taken out of the free chain (h is
  // updated); nullopt when none fits or the free chain cannot be trusted.
  std::optional<SquishFrameHeader> TakeFreeFrame(std::uint64_t need, SquishBaseHeader* h,
                                                 std::uint32_t* ofs);
  [[nodiscard]] bool AddToFreeChain(std::uint32_t ofs, SquishFrameHeader frame,
                                    SquishBaseHeader* h);

  std::string basePath_;
  // Absolute, so that reloading still finds the files after the program
  // changed its directory.
  std::string dataPath_;
  std::string indexPath_;
  MessageBaseFile data_;
  MessageBaseFile index_;
  // Held by BeginUpdates: the base is locked and its files were opened
  // under the lock.
  FileRangeLock held_;
  // Counts the holds, so that a message read under one is not taken for
  // current under the next.
  std::uint64_t hold_ = 0;
  // The messages removed (the ones behind move down) or rewritten under
  // the current hold, in order.
  struct Change {
    bool removed;
    std::uint32_t number;
  };
  std::vector<Change> changes_;
  void NoteChange(bool removed, std::uint32_t number) {
    if (held_.held())
      changes_.push_back({removed, number});
  }
  // The longest free frame, for a run of appends that could use none of
  // them; 0 when the chain is empty or cannot be trusted (reported).
  std::uint32_t LongestFreeFrame(const SquishBaseHeader& h);
};

bool SquishArea::Open(const std::string& dataPath, const std::string& indexPath) {
  dataPath_ = AbsolutePath(dataPath);
  indexPath_ = AbsolutePath(indexPath);
  if (!data_.Open(dataPath_) || !index_.Open(indexPath_))
    return false;
  return LoadHeader().has_value();
}

bool SquishArea::Reload() {
  bool wasWritable = data_.writable() && index_.writable();
  if (!data_.Open(dataPath_) || !index_.Open(indexPath_)) {
    Damage("files cannot be opened again");
    return false;
  }
  return !wasWritable || (data_.writable() && index_.writable());
}

bool SquishArea::BeginUpdates() {
  if (held_.held())
    return true;
  if (!data_.writable() || !index_.writable())
    return false;
  if (!LockBase(&held_, "updates made one at a time"))
    return false;
  ++hold_;
  changes_.clear();
  return true;
}

void SquishArea::EndUpdates() {
  held_.Release();
}

bool SquishArea::LockBase(FileRangeLock* lock, const char* action) {
  // Under the lock of BeginUpdates the files opened then are the base.
  if (held_.held() && lock != &held_)
    return true;
  const int attempts = 1 + SquishLockWait() / kLockRetryMilliseconds;
  for (int attempt = 1;; ++attempt) {
    std::string err;
    LockResult result = lock->TryLock(dataPath_, 0, 1, &err);
    if (result == LockResult::Locked)
      return Reload();
    if (result == LockResult::Failed) {
      Damage(std::string("cannot be locked, ") + action + ": " + err);
      return false;
    }
    if (attempt >= attempts) {
      Damage(std::string("locked by another program, ") + action);
      return false;
    }
    SleepMilliseconds(kLockRetryMilliseconds);
  }
}

std::optional<SquishBaseHeader> SquishArea::LoadHeader() {
  std::array<std::uint8_t, kSquishBaseHeaderSize> bytes{};
  if (!data_.ReadAt(0, bytes.size(), bytes.data())) {
    Damage("data file shorter than its header");
    return std::nullopt;
  }
  SquishBaseHeader h = DecodeSquishBaseHeader(bytes.data());
  if (auto why = CheckSquishBaseHeader(h)) {
    Damage(*why);
    return std::nullopt;
  }
  return h;
}

bool SquishArea::StoreHeader(const SquishBaseHeader& h) {
  auto bytes = EncodeSquishBaseHeader(h);
  return data_.WriteAt(0, bytes.data(), bytes.size());
}

std::optional<SquishFrameHeader> SquishArea::LoadFrame(std::uint32_t ofs, const SquishBaseHeader& h,
                                                       std::string* why) {
  std::array<std::uint8_t, kSquishFrameHeaderSize> bytes{};
  if (ofs < h.len || ofs >= h.endFrame) {
    *why = "frame offset " + std::to_string(ofs) + " outside the frames";
    return std::nullopt;
  }
  if (!data_.ReadAt(ofs, bytes.size(), bytes.data())) {
    *why = "frame at " + std::to_string(ofs) + " beyond the end of the file";
    return std::nullopt;
  }
  SquishFrameHeader f = DecodeSquishFrameHeader(bytes.data());
  if (auto fault = FrameFault(ofs, f, h)) {
    *why = std::move(*fault);
    return std::nullopt;
  }
  return f;
}

std::optional<SquishFrameHeader> SquishArea::LoadMessageFrame(std::uint32_t ofs,
                                                              const SquishBaseHeader& h,
                                                              std::string* why) {
  auto f = LoadFrame(ofs, h, why);
  if (!f)
    return std::nullopt;
  if (auto fault = MessageFrameFault(ofs, *f, data_.Size().value_or(0))) {
    *why = std::move(*fault);
    return std::nullopt;
  }
  return f;
}

bool SquishArea::StoreFrame(std::uint32_t ofs, const SquishFrameHeader& f) {
  auto bytes = EncodeSquishFrameHeader(f);
  return data_.WriteAt(ofs, bytes.data(), bytes.size());
}

std::optional<std::vector<SquishIndexRecord>> SquishArea::LoadIndex(std::uint32_t count) {
  std::string bytes;
  if (!index_.ReadAt(0, static_cast<std::size_t>(count) * kSquishIndexRecordSize, &bytes)) {
    Damage("index shorter than the message count");
    return std::nullopt;
  }
  std::vector<SquishIndexRecord> records(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    records[i] = DecodeSquishIndexRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                                         i * kSquishIndexRecordSize);
  }
  return records;
}

bool SquishArea::StoreIndex(std::uint32_t slot, const std::vector<SquishIndexRecord>& records) {
  std::string bytes;
  bytes.reserve(records.size() * kSquishIndexRecordSize);
  for (const SquishIndexRecord& r : records) {
    auto b = EncodeSquishIndexRecord(r);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return index_.WriteAt(static_cast<std::uint64_t>(slot) * kSquishIndexRecordSize, bytes);
}

std::uint32_t SquishArea::NumberOfMessages() {
  auto h = LoadHeader();
  return h ? h->numMsg : 0;
}

std::unique_ptr<MessageHandle> SquishArea::OpenMessage(MessageOpenMode mode, std::uint32_t number) {
  if (mode == MessageOpenMode::Create) {
    if (number != 0 || !data_.writable() || !index_.writable())
      return nullptr;
    auto h = LoadHeader();
    if (!h || h->uid == 0xFFFFFFFF)
      return nullptr;  // ids are never given twice
    return std::make_unique<SquishMessageHandle>(this);
  }
  auto h = LoadHeader();
  if (!h || number == 0 || number > h->numMsg)
    return nullptr;
  std::array<std::uint8_t, kSquishIndexRecordSize> rec{};
  if (!index_.ReadAt(static_cast<std::uint64_t>(number - 1) * kSquishIndexRecordSize, rec.size(),
                     rec.data())) {
    Damage("index shorter than the message count");
    return nullptr;
  }
  SquishIndexRecord r = DecodeSquishIndexRecord(rec.data());
  std::string why;
  auto f = LoadMessageFrame(r.ofs, *h, &why);
  std::array<std::uint8_t, kMessageHeaderSize> xmsg{};
  std::string control;
  if (f &&
      (!data_.ReadAt(r.ofs + kSquishFrameHeaderSize, xmsg.size(), xmsg.data()) ||
       !data_.ReadAt(r.ofs + kSquishFrameHeaderSize + kMessageHeaderSize, f->clen, &control))) {
    f.reset();
    why = "message cannot be read";
  }
  if (!f) {
    Damage("message " + std::to_string(number) + " passed over: " + why);
    return nullptr;
  }
  std::uint32_t textLength =
      f->msgLength - static_cast<std::uint32_t>(kMessageHeaderSize) - f->clen;
  auto message = std::make_unique<SquishMessageHandle>(this, number, r.ofs, r.umsgid, textLength,
                                                       DecodeMessageHeader(xmsg.data()),
                                                       std::move(control));
  message->SetRead(CurrentHold(), ChangeCount(), r, std::nullopt);
  return message;
}

// A walk reads the index in blocks and the frames in windows that grow while
// the walk goes straight on: a walk the robot ends after a few messages, to
// answer a request, reads little; a walk over a whole base reads it in big
// reads, a few system calls for thousands of messages.
constexpr std::uint32_t kFirstIndexBlock = 256;  // records
constexpr std::uint32_t kLastIndexBlock = 16384;
constexpr std::size_t kFirstWindow = 16 * 1024;  // bytes
constexpr std::size_t kLastWindow = 1024 * 1024;
// What a walk reads of a message: the frame header and the message header.
constexpr std::size_t kListedBytes = kSquishFrameHeaderSize + kMessageHeaderSize;

class SquishWalk : public MessageWalk {
 public:
  // h and fileSize as the base was when the walk began; no h: nothing to walk.
  SquishWalk(SquishArea* area, std::uint32_t first, std::optional<SquishBaseHeader> h,
             std::uint64_t fileSize)
      : area_(area), next_(first), h_(h), fileSize_(fileSize) {}

  std::optional<ListedMessage> Next() override {
    last_.reset();
    if (!h_ || next_ > h_->numMsg)
      return std::nullopt;
    ListedMessage listed;
    listed.number = static_cast<std::uint32_t>(next_++);
    const std::optional<std::uint32_t> ofs = FrameOffset(listed.number);
    const std::uint8_t* bytes = ofs ? ListedBytes(*ofs) : nullptr;
    if (bytes == nullptr)
      return listed;
    const SquishFrameHeader f = DecodeSquishFrameHeader(bytes);
    if (FrameFault(*ofs, f, *h_) || MessageFrameFault(*ofs, f, fileSize_))
      return listed;
    listed.header = DecodeMessageHeader(bytes + kSquishFrameHeaderSize);
    last_ = Last{listed.number, *ofs, f, *listed.header,
                 index_[listed.number - 1 - indexFirst_]};
    return listed;
  }

  std::unique_ptr<MessageHandle> OpenLast() override {
    // Only bytes read under the hold the base is under now are still the
    // base's: nobody else can have written since.
    const std::uint64_t hold = indexHold_ == windowHold_ ? windowHold_ : 0;
    if (!last_ || hold == 0 || hold != area_->CurrentHold())
      return nullptr;
    const std::uint64_t at = last_->ofs - windowStart_ + kListedBytes;
    const SquishFrameHeader& f = last_->frame;
    if (at + f.clen > window_.size())
      return nullptr;  // opened through the area, which reads the rest
    std::string control = window_.substr(static_cast<std::size_t>(at), f.clen);
    const std::uint32_t textLength =
        f.msgLength - static_cast<std::uint32_t>(kMessageHeaderSize) - f.clen;
    std::optional<std::string> text;
    if (at + f.clen + textLength <= window_.size())
      text = window_.substr(static_cast<std::size_t>(at + f.clen), textLength);
    auto message = std::make_unique<SquishMessageHandle>(
        area_, last_->number, last_->ofs, last_->record.umsgid, textLength, last_->header,
        std::move(control));
    message->SetRead(hold, std::min(indexChanges_, windowChanges_), last_->record,
                     std::move(text));
    return message;
  }

 private:
  // The frame offset the index gives message number, when it lies among the
  // frames; nullopt when it does not or the index cannot be read there.
  std::optional<std::uint32_t> FrameOffset(std::uint32_t number) {
    const std::uint64_t slot = number - 1;
    if (slot < indexFirst_ || slot >= indexFirst_ + index_.size()) {
      if (!ReadIndexBlock(slot))
        return std::nullopt;
    }
    const std::uint32_t ofs = index_[slot - indexFirst_].ofs;
    if (ofs < h_->len || ofs >= h_->endFrame)
      return std::nullopt;
    return ofs;
  }

  bool ReadIndexBlock(std::uint64_t slot) {
    index_.clear();
    indexFirst_ = slot;
    indexHold_ = area_->CurrentHold();
    indexChanges_ = area_->ChangeCount();
    const std::uint64_t count = std::min<std::uint64_t>(indexBlock_, h_->numMsg - slot);
    indexBlock_ = std::min<std::uint64_t>(indexBlock_ * 2, kLastIndexBlock);
    std::string bytes;
    if (!area_->index_.ReadAt(slot * kSquishIndexRecordSize, count * kSquishIndexRecordSize,
                              &bytes)) {
      return false;
    }
    index_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      index_.push_back(DecodeSquishIndexRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                                               i * kSquishIndexRecordSize));
    }
    return true;
  }

  // The first kListedBytes of the frame at ofs, from the window, which is
  // read anew when it does not hold them; nullptr when the file does not.
  const std::uint8_t* ListedBytes(std::uint32_t ofs) {
    if (ofs >= windowStart_ && ofs + kListedBytes <= windowStart_ + window_.size())
      return reinterpret_cast<const std::uint8_t*>(window_.data()) + (ofs - windowStart_);
    if (ofs + kListedBytes > fileSize_)
      return nullptr;
    // Frames reused from the free chain lie anywhere: a jump starts small.
    const bool straightOn = ofs > windowStart_ && ofs < windowStart_ + 2 * window_.size();
    windowSize_ = straightOn ? std::min(windowSize_ * 2, kLastWindow) : kFirstWindow;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(windowSize_, fileSize_ - ofs));
    window_.resize(n);
    windowStart_ = ofs;
    windowHold_ = area_->CurrentHold();
    windowChanges_ = area_->ChangeCount();
    if (!area_->data_.ReadAt(ofs, n, reinterpret_cast<std::uint8_t*>(window_.data()))) {
      window_.clear();
      return nullptr;
    }
    return reinterpret_cast<const std::uint8_t*>(window_.data());
  }

  SquishArea* area_;
  std::uint64_t next_;
  std::optional<SquishBaseHeader> h_;
  std::uint64_t fileSize_;
  std::vector<SquishIndexRecord> index_;
  std::uint64_t indexFirst_ = 0;  // the slot of index_[0]
  std::uint64_t indexBlock_ = kFirstIndexBlock;
  std::string window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowSize_ = kFirstWindow;
  // The hold of the base each was read under (0: none), and the changes
  // made under it by then.
  std::uint64_t indexHold_ = 0;
  std::size_t indexChanges_ = 0;
  std::uint64_t windowHold_ = 0;
  std::size_t windowChanges_ = 0;
  // What Next() listed last, as read.
  struct Last {
    std::uint32_t number;
    std::uint32_t ofs;
    SquishFrameHeader frame;
    MessageHeader header;
    SquishIndexRecord record;
  };
  std::optional<Last> last_;
};

std::unique_ptr<MessageWalk> SquishArea::WalkMessages(std::uint32_t first) {
  // Opened afresh once, so that the walk reads the base in place now.
  std::optional<SquishBaseHeader> h;
  std::uint64_t fileSize = 0;
  if (held_.held() || Reload()) {
    h = LoadHeader();
    fileSize = data_.Size().value_or(0);
  }
  return std::make_unique<SquishWalk>(this, first == 0 ? 1 : first, h, fileSize);
}

bool SquishArea::KillMessage(std::uint32_t number) {
  if (!data_.writable() || !index_.writable())
    return false;
  FileRangeLock lock;
  if (!LockBase(&lock, "message not killed"))
    return false;
  auto h = LoadHeader();
  if (!h || number == 0 || number > h->numMsg)
    return false;
  if (!Kill(number, &*h))
    return false;
  return StoreHeader(*h);
}

bool SquishArea::Kill(std::uint32_t number, SquishBaseHeader* h) {
  auto index = LoadIndex(h->numMsg);
  if (!index)
    return false;
  std::uint32_t ofs = (*index)[number - 1].ofs;
  std::string why;
  auto frame = LoadMessageFrame(ofs, *h, &why);
  // The neighbours in the chain must be the neighbours in the index, or the
  // links we are about to change point somewhere we cannot vouch for.
  std::uint32_t wantPrev = number > 1 ? (*index)[number - 2].ofs : 0;
  std::uint32_t wantNext = number < h->numMsg ? (*index)[number].ofs : 0;
  if (frame && (frame->prev != wantPrev || frame->next != wantNext)) {
    frame.reset();
    why = "message chain and index disagree";
  }
  std::optional<SquishFrameHeader> prev, next;
  if (frame && frame->prev != 0 && !(prev = LoadFrame(frame->prev, *h, &why)))
    frame.reset();
  if (frame && frame->next != 0 && !(next = LoadFrame(frame->next, *h, &why)))
    frame.reset();
  if (!frame) {
    Damage("message " + std::to_string(number) + " not killed: " + why);
    return false;
  }

  if (prev) {
    prev->next = frame->next;
    if (!StoreFrame(frame->prev, *prev))
      return false;
  }
  if (next) {
    next->prev = frame->prev;
    if (!StoreFrame(frame->next, *next))
      return false;
  }
  // Later records move down one slot; the freed last slot is blanked.
  std::vector<SquishIndexRecord> moved(index->begin() + number, index->end());
  moved.push_back(SquishIndexRecord{0, 0xFFFFFFFF, 0xFFFFFFFF});
  if (!StoreIndex(number - 1, moved))
    return false;

  if (h->beginFrame == ofs)
    h->beginFrame = frame->next;
  if (h->lastFrame == ofs)
    h->lastFrame = frame->prev;
  --h->numMsg;
  --h->highMsg;
  NoteChange(true, number);
  return AddToFreeChain(ofs, *frame, h);
}

bool SquishArea::AddToFreeChain(std::uint32_t ofs, SquishFrameHeader frame, SquishBaseHeader* h) {
  frame.type = kSquishFrameFree;
  frame.msgLength = 0;
  frame.clen = 0;
  frame.next = 0;
  frame.prev = 0;
  if (h->lastFreeFrame == 0) {
    h->freeFrame = ofs;
    h->lastFreeFrame = ofs;
    return StoreFrame(ofs, frame);
  }
  std::string why;
  auto last = LoadFrame(h->lastFreeFrame, *h, &why);
  if (!last || last->type != kSquishFrameFree || last->next != 0) {
    // The space is lost until the base is packed, but nothing is overwritten.
    Damage("free chain damaged, frame " + std::to_string(ofs) + " left out of it");
    return StoreFrame(ofs, frame);
  }
  frame.prev = h->lastFreeFrame;
  last->next = ofs;
  if (!StoreFrame(ofs, frame) || !StoreFrame(h->lastFreeFrame, *last))
    return false;
  h->lastFreeFrame = ofs;
  return true;
}

std::optional<SquishFrameHeader> SquishArea::TakeFreeFrame(std::uint64_t need, SquishBaseHeader* h,
                                                           std::uint32_t* ofs) {
  std::uint32_t prevOfs = 0;
  std::uint32_t cur = h->freeFrame;
  std::optional<SquishFrameHeader> prev;
  // A chain cannot hold more frames than fit in the file; a longer walk is a loop.
  std::uint64_t limit = h->endFrame / kSquishFrameHeaderSize + 1;
  std::string why;
  for (std::uint64_t steps = 0; cur != 0; ++steps) {
    auto f = LoadFrame(cur, *h, &why);
    if (steps > limit || !f || f->type != kSquishFrameFree || f->prev != prevOfs ||
        static_cast<std::uint64_t>(cur) + kSquishFrameHeaderSize + f->frameLength > h->endFrame) {
      Damage("free chain damaged, not used");
      return std::nullopt;
    }
    if (f->frameLength >= need) {
      std::optional<SquishFrameHeader> next;
      if (f->next != 0) {
        next = LoadFrame(f->next, *h, &why);
        if (!next || next->type != kSquishFrameFree || next->prev != cur) {
          Damage("free chain damaged, not used");
          return std::nullopt;
        }
      }
      if (prev) {
        prev->next = f->next;
        if (!StoreFrame(prevOfs, *prev))
          return std::nullopt;
      } else {
        h->freeFrame = f->next;
      }
      if (next) {
        next->prev = prevOfs;
        if (!StoreFrame(f->next, *next))
          return std::nullopt;
      } else {
        h->lastFreeFrame = prevOfs;
      }
      *ofs = cur;
      return f;
    }
    prevOfs = cur;
    prev = f;
    cur = f->next;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> SquishArea::Append(const MessageHeader& header, std::string_view text,
                                                std::uint32_t totalTextLength,
                                                std::string_view control) {
  FileRangeLock lock;
  if (!LockBase(&lock, "message not written"))
    return std::nullopt;
  auto h = LoadHeader();
  if (!h)
    return std::nullopt;
  if (h->uid == 0xFFFFFFFF) {
    Damage("no unique ids left");
    return std::nullopt;
  }
  // A base with a message limit drops its oldest messages (behind the kept
  // ones) to make room.
  while (h->maxMsg > 0 && h->numMsg >= h->maxMsg && h->numMsg > h->skipMsg) {
    if (!Kill(h->skipMsg + 1, &*h) || !StoreHeader(*h))
      break;
  }
  if (!index_.Size() ||
      *index_.Size() < static_cast<std::uint64_t>(h->numMsg) * kSquishIndexRecordSize) {
    Damage("index shorter than the message count, message not written");
    return std::nullopt;
  }
  std::string why;
  std::optional<SquishFrameHeader> last;
  if (h->lastFrame != 0) {
    last = LoadFrame(h->lastFrame, *h, &why);
    if (!last || last->type != kSquishFrameNormal) {
      Damage("last message frame damaged, message not written: " + why);
      return std::nullopt;
    }
    // The base header names this frame the last one, so a frame it links to
    // was appended by a writer cut off before the index and the header took
    // the message in: never seen by a reader, it is reclaimed (a frame at
    // the end is written over by this message).
    last->next = 0;
  }

  std::uint64_t textRoom = std::max<std::uint64_t>(text.size(), totalTextLength);
  std::uint64_t need = kMessageHeaderSize + control.size() + textRoom;
  std::uint32_t ofs = 0;
  std::optional<SquishFrameHeader> frame = TakeFreeFrame(need, &*h, &ofs);
  bool atEnd = !frame.has_value();
  if (atEnd) {
    std::uint64_t end = static_cast<std::uint64_t>(h->endFrame) + kSquishFrameHeaderSize + need;
    if (end > 0x7FFFFFFFu) {
      Damage("base full, message not written");
      return std::nullopt;
    }
    ofs = h->endFrame;
    frame = SquishFrameHeader{};
    frame->frameLength = static_cast<std::uint32_t>(need);
    h->endFrame = static_cast<std::uint32_t>(end);
  }
  std::uint32_t umsgid = h->uid;
  MessageHeader stored = header;
  stored.attributes |= kMsgAttrUniqueId;
  stored.uniqueId = umsgid;
  auto xmsg = EncodeMessageHeader(stored);

  std::string payload(reinterpret_cast<const char*>(xmsg.data()), xmsg.size());
  payload.append(control);
  payload.append(text);
  // A new frame at the end is written to its last byte, so the file covers
  // it; a reused frame keeps its old bytes behind the message.
  if (atEnd)
    payload.resize(static_cast<std::size_t>(need), '\0');
  frame->next = 0;
  frame->prev = h->lastFrame;
  frame->msgLength = static_cast<std::uint32_t>(need);
  frame->clen = static_cast<std::uint32_t>(control.size());
  frame->type = kSquishFrameNormal;

  // The message is complete in its frame before anything links to it.
  if (!data_.WriteAt(ofs + kSquishFrameHeaderSize, payload) || !StoreFrame(ofs, *frame)) {
    return std::nullopt;
  }
  // Then the index slot behind the last message, the link from the last
  // frame and the base header: only the header makes the message count, so
  // a writer cut off before it leaves nothing a reader takes for a message.
  if (!StoreIndex(h->numMsg,
                  {SquishIndexRecord{ofs, umsgid, IndexHash(xmsg, stored.attributes)}})) {
    return std::nullopt;
  }
  if (last) {
    last->next = ofs;
    if (!StoreFrame(h->lastFrame, *last))
      return std::nullopt;
  }
  if (h->beginFrame == 0)
    h->beginFrame = ofs;
  h->lastFrame = ofs;
  ++h->numMsg;
  ++h->highMsg;
  ++h->uid;
  if (!StoreHeader(*h))
    return std::nullopt;
  return umsgid;
}

std::uint32_t SquishArea::LongestFreeFrame(const SquishBaseHeader& h) {
  std::uint32_t longest = 0;
  std::uint32_t prevOfs = 0;
  std::uint32_t cur = h.freeFrame;
  // A chain cannot hold more frames than fit in the file; a longer walk is a loop.
  const std::uint64_t limit = h.endFrame / kSquishFrameHeaderSize + 1;
  std::string why;
  for (std::uint64_t steps = 0; cur != 0; ++steps) {
    auto f = LoadFrame(cur, h, &why);
    if (steps > limit || !f || f->type != kSquishFrameFree || f->prev != prevOfs ||
        static_cast<std::uint64_t>(cur) + kSquishFrameHeaderSize + f->frameLength > h.endFrame) {
      Damage("free chain damaged, not used");
      return 0;
    }
    longest = std::max(longest, f->frameLength);
    prevOfs = cur;
    cur = f->next;
  }
  return longest;
}

std::size_t SquishArea::AppendMessages(const std::vector<NewMessage>& messages) {
  // One at a time where a message could take a free frame, where the
  // message limit drops old messages, or where the ids run out: Append
  // knows those cases.
  auto oneByOne = [&] {
    std::size_t written = 0;
    for (const NewMessage& m : messages) {
      if (!Append(m.header, m.text, m.totalTextLength, m.control))
        break;
      ++written;
    }
    return written;
  };
  if (messages.size() < 2)
    return oneByOne();
  if (!data_.writable() || !index_.writable())
    return 0;
  FileRangeLock lock;
  if (!LockBase(&lock, "messages not written"))
    return 0;
  auto h = LoadHeader();
  if (!h)
    return 0;
  std::vector<std::uint64_t> needs;
  std::uint64_t shortest = ~std::uint64_t{0};
  std::uint64_t total = 0;
  for (const NewMessage& m : messages) {
    const std::uint64_t textRoom = std::max<std::uint64_t>(m.text.size(), m.totalTextLength);
    needs.push_back(kMessageHeaderSize + m.control.size() + textRoom);
    shortest = std::min(shortest, needs.back());
    total += kSquishFrameHeaderSize + needs.back();
  }
  if ((h->maxMsg > 0 && h->numMsg + messages.size() > h->maxMsg) ||
      h->uid > 0xFFFFFFFFu - messages.size() ||
      (h->freeFrame != 0 && LongestFreeFrame(*h) >= shortest)) {
    // Each append takes the lock itself (a second lock of ours would wait
    // for this one).
    lock.Release();
    return oneByOne();
  }
  if (!index_.Size() ||
      *index_.Size() < static_cast<std::uint64_t>(h->numMsg) * kSquishIndexRecordSize) {
    Damage("index shorter than the message count, messages not written");
    return 0;
  }
  std::string why;
  std::optional<SquishFrameHeader> last;
  if (h->lastFrame != 0) {
    last = LoadFrame(h->lastFrame, *h, &why);
    if (!last || last->type != kSquishFrameNormal) {
      Damage("last message frame damaged, messages not written: " + why);
      return 0;
    }
  }
  const std::uint64_t end = static_cast<std::uint64_t>(h->endFrame) + total;
  if (end > 0x7FFFFFFFu) {
    Damage("base full, messages not written");
    return 0;
  }

  // The frames one behind the other at the end of the file, each linked to
  // its neighbours, as appending them one by one would leave them.
  std::string frames;
  frames.reserve(static_cast<std::size_t>(total));
  std::string records;
  records.reserve(messages.size() * kSquishIndexRecordSize);
  std::uint32_t ofs = h->endFrame;
  std::uint32_t prev = h->lastFrame;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const NewMessage& m = messages[i];
    const std::uint32_t need = static_cast<std::uint32_t>(needs[i]);
    const std::uint32_t next = i + 1 < messages.size() ? ofs + kSquishFrameHeaderSize + need : 0;
    SquishFrameHeader frame;
    frame.next = next;
    frame.prev = prev;
    frame.frameLength = need;
    frame.msgLength = need;
    frame.clen = static_cast<std::uint32_t>(m.control.size());
    MessageHeader stored = m.header;
    stored.attributes |= kMsgAttrUniqueId;
    stored.uniqueId = h->uid + static_cast<std::uint32_t>(i);
    const auto xmsg = EncodeMessageHeader(stored);
    const auto head = EncodeSquishFrameHeader(frame);
    const std::size_t at = frames.size();
    frames.append(reinterpret_cast<const char*>(head.data()), head.size());
    frames.append(reinterpret_cast<const char*>(xmsg.data()), xmsg.size());
    frames.append(m.control);
    frames.append(m.text);
    // Each frame is written to its last byte, so the file covers it.
    frames.resize(at + kSquishFrameHeaderSize + need, '\0');
    const auto record = EncodeSquishIndexRecord(
        SquishIndexRecord{ofs, stored.uniqueId, IndexHash(xmsg, stored.attributes)});
    records.append(reinterpret_cast<const char*>(record.data()), record.size());
    prev = ofs;
    ofs = next;
  }
  // The frames are complete before anything links to them; then their
  // index records behind the last message's, the link from the last frame
  // and the base header: only the header makes them count, so a writer cut
  // off before it leaves nothing a reader takes for a message (the next
  // append writes over the frames).
  if (!data_.WriteAt(h->endFrame, frames) ||
      !index_.WriteAt(static_cast<std::uint64_t>(h->numMsg) * kSquishIndexRecordSize, records)) {
    return 0;
  }
  const std::uint32_t first = h->endFrame;
  if (last) {
    last->next = first;
    if (!StoreFrame(h->lastFrame, *last))
      return 0;
  }
  if (h->beginFrame == 0)
    h->beginFrame = first;
  h->lastFrame = prev;
  const auto count = static_cast<std::uint32_t>(messages.size());
  h->numMsg += count;
  h->highMsg += count;
  h->uid += count;
  h->endFrame = static_cast<std::uint32_t>(end);
  return StoreHeader(*h) ? messages.size() : 0;
}

std::optional<std::uint32_t> SquishArea::FindIndexSlot(const SquishBaseHeader& h,
                                                       std::uint32_t frame, std::uint32_t umsgid,
                                                       std::uint32_t number) {
  auto matches = [&](const SquishIndexRecord& r) { return r.ofs == frame && r.umsgid == umsgid; };
  // Usually the message still has the number it was opened with.
  std::array<std::uint8_t, kSquishIndexRecordSize> rec{};
  if (number >= 1 && number <= h.numMsg &&
      index_.ReadAt(static_cast<std::uint64_t>(number - 1) * kSquishIndexRecordSize, rec.size(),
                    rec.data()) &&
      matches(DecodeSquishIndexRecord(rec.data()))) {
    return number - 1;
  }
  auto index = LoadIndex(h.numMsg);
  if (!index)
    return std::nullopt;
  for (std::uint32_t slot = 0; slot < index->size(); ++slot) {
    if (matches((*index)[slot]))
      return slot;
  }
  return std::nullopt;
}

bool SquishArea::RewriteHeader(std::uint32_t frame, std::uint32_t umsgid, std::uint32_t number,
                               const MessageHeader& header) {
  FileRangeLock lock;
  if (!LockBase(&lock, "header not rewritten"))
    return false;
  auto h = LoadHeader();
  if (!h)
    return false;
  std::string why;
  auto f = LoadMessageFrame(frame, *h, &why);
  std::array<std::uint8_t, kMessageHeaderSize> old{};
  if (f && !data_.ReadAt(frame + kSquishFrameHeaderSize, old.size(), old.data())) {
    f.reset();
    why = "message cannot be read";
  }
  // The frame must still hold the message that was opened.
  MessageHeader oldHeader = DecodeMessageHeader(old.data());
  if (f && (oldHeader.attributes & kMsgAttrUniqueId) && oldHeader.uniqueId != umsgid) {
    f.reset();
    why = "message changed since it was read";
  }
  std::optional<std::uint32_t> slot;
  if (f && !(slot = FindIndexSlot(*h, frame, umsgid, number))) {
    f.reset();
    why = "message no longer in the index";
  }
  if (!f) {
    Damage("header not rewritten: " + why);
    return false;
  }
  MessageHeader stored = header;
  stored.attributes |= kMsgAttrUniqueId;
  stored.uniqueId = umsgid;
  auto xmsg = EncodeMessageHeader(stored);
  NoteChange(false, *slot + 1);
  // The index record first, as for a current message: a message left
  // without its mark is marked again, an index record would stay wrong.
  if (!StoreIndex(*slot, {SquishIndexRecord{frame, umsgid, IndexHash(xmsg, stored.attributes)}}))
    return false;
  return data_.WriteAt(frame + kSquishFrameHeaderSize, xmsg.data(), xmsg.size());
}

bool SquishArea::RewriteCurrentHeader(std::uint32_t frame, std::uint32_t umsgid,
                                      std::uint32_t number, const MessageHeader& old,
                                      SquishIndexRecord* record, const MessageHeader& header) {
  MessageHeader stored = header;
  stored.attributes |= kMsgAttrUniqueId;
  stored.uniqueId = umsgid;
  const auto xmsg = EncodeMessageHeader(stored);
  const auto before = EncodeMessageHeader(old);
  // Setting Received changes the attribute word alone.
  std::size_t first = 0;
  while (first < xmsg.size() && xmsg[first] == before[first])
    ++first;
  std::size_t end = xmsg.size();
  while (end > first && xmsg[end - 1] == before[end - 1])
    --end;
  NoteChange(false, number);
  // The index record first: cut off between the two writes, the message
  // still lacks its Received bit, so the robot marks it again and both
  // agree; the other way round the index would never learn of it.
  const SquishIndexRecord now{frame, umsgid, IndexHash(xmsg, stored.attributes)};
  if (now.ofs != record->ofs || now.umsgid != record->umsgid || now.hash != record->hash) {
    if (!StoreIndex(number - 1, {now}))
      return false;
    *record = now;
  }
  return end == first ||
         data_.WriteAt(static_cast<std::uint64_t>(frame) + kSquishFrameHeaderSize + first,
                       xmsg.data() + first, end - first);
}

bool SquishArea::ReadText(std::uint32_t frame, std::uint32_t clen, std::uint32_t offset,
                          std::uint32_t bytes, std::string* text) {
  std::uint64_t start = static_cast<std::uint64_t>(frame) + kSquishFrameHeaderSize +
                        kMessageHeaderSize + clen + offset;
  return data_.ReadAt(start, bytes, text);
}

bool SquishMessageHandle::Read(MessageHeader* header, std::uint32_t textOffset,
                               std::uint32_t textBytes, std::string* text,
                               std::uint32_t controlBytes, std::string* control) {
  if (isNew_ || closed_)
    return false;
  if (header != nullptr)
    *header = header_;
  if (text != nullptr) {
    std::uint32_t offset = std::min(textOffset, textLength_);
    std::uint32_t bytes = std::min(textBytes, textLength_ - offset);
    if (text_) {
      text->assign(*text_, offset, bytes);
    } else if (!area_->ReadText(frame_, static_cast<std::uint32_t>(control_.size()), offset,
                                bytes, text)) {
      return false;
    }
  }
  if (control != nullptr) {
    std::string_view stored(control_);
    stored = stored.substr(0, std::min<std::size_t>(controlBytes, stored.size()));
    *control = std::string(stored.substr(0, stored.find('\0')));
  }
  return true;
}

bool SquishMessageHandle::Write(const MessageHeader& header, std::string_view text,
                                std::uint32_t totalTextLength, std::string_view control) {
  if (!isNew_ || written_ || closed_)
    return false;
  written_ = area_->Append(header, text, totalTextLength, control).has_value();
  return written_;
}

bool SquishMessageHandle::RewriteHeader(const MessageHeader& header) {
  if (isNew_ || closed_)
    return false;
  const bool current = Current();
  if (current) {
    if (!area_->RewriteCurrentHeader(frame_, umsgid_, number_, header_, &record_, header))
      return false;
  } else if (!area_->RewriteHeader(frame_, umsgid_, number_, header)) {
    return false;
  }
  header_ = header;
  header_.attributes |= kMsgAttrUniqueId;
  header_.uniqueId = umsgid_;
  // Its own rewrite leaves it current.
  if (current)
    changesAtRead_ = area_->ChangeCount();
  return true;
}

bool SquishMessageHandle::Current() const {
  return !isNew_ && !closed_ && area_->StillCurrent(readHold_, changesAtRead_, number_);
}

std::optional<std::uint32_t> SquishMessageHandle::TextLength() {
  if (isNew_)
    return std::nullopt;
  return textLength_;
}

std::optional<std::uint32_t> SquishMessageHandle::ControlLength() {
  if (isNew_)
    return std::nullopt;
  return static_cast<std::uint32_t>(control_.size());
}

// The path of the existing file base + ext in any letter case, or the
// lower-case one to create.
std::string SquishFilePath(const std::string& basePath, const char* ext, bool* exists) {
  std::string dir = DirName(basePath);
  std::string name = BaseName(basePath) + ext;
  std::optional<std::string> found = FindPathNoCase(dir, name);
  *exists = found.has_value();
  if (found)
    return basePath.find('/') == std::string::npos ? BaseName(*found) : *found;
  return basePath + ext;
}

bool CreateEmptyFile(const std::string& path, std::string_view contents) {
  return WriteFileAtomic(path, contents);
}

}  // namespace

std::unique_ptr<AreaHandle> OpenSquishArea(const std::string& basePath, bool create) {
  if (BaseName(basePath).empty())
    return nullptr;
  bool haveData = false, haveIndex = false;
  std::string dataPath = SquishFilePath(basePath, ".sqd", &haveData);
  std::string indexPath = SquishFilePath(basePath, ".sqi", &haveIndex);
  if (!haveData) {
    if (!create)
      return nullptr;
    // An index without its data file may still be someone's; never replace it.
    if (haveIndex && FileSize(indexPath).value_or(1) != 0) {
      ReportMsgBaseDamage("Squish base " + basePath + ": index without data file, not opened");
      return nullptr;
    }
    auto header = EncodeSquishBaseHeader(SquishBaseHeader{});
    std::string_view bytes(reinterpret_cast<const char*>(header.data()), header.size());
    if (!haveIndex && !CreateEmptyFile(indexPath, {}))
      return nullptr;
    if (!CreateEmptyFile(dataPath, bytes))
      return nullptr;
    haveIndex = true;
  }
  if (!haveIndex) {
    // Only an empty base may get a fresh index.
    MessageBaseFile data;
    std::array<std::uint8_t, kSquishBaseHeaderSize> bytes{};
    if (!data.Open(dataPath) || !data.ReadAt(0, bytes.size(), bytes.data()) ||
        DecodeSquishBaseHeader(bytes.data()).numMsg != 0) {
      ReportMsgBaseDamage("Squish base " + basePath + ": index file missing, not opened");
      return nullptr;
    }
    if (!create || !CreateEmptyFile(indexPath, {}))
      return nullptr;
  }
  auto area = std::make_unique<SquishArea>(basePath);
  if (!area->Open(dataPath, indexPath))
    return nullptr;
  return area;
}

}  // namespace zorvik
