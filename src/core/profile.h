// The profile store: ZORVIK.CFG held in memory.
//
// The configuration file is an ordered list of named sections, each an
// ordered list of keyed entries, with the comment and empty lines of the file
// attached to the section header or entry line that follows them. Every
// command reads its settings through this store; commands that change the
// configuration edit it in memory and write the whole file back with
// ProfileSave. Order of sections, entries and comments survives a write-back;
// entry lines come back in the program's own layout.
//
// There is one process-wide store, `Profile`, with two cursors: the current
// section and the current entry. Most operations act on them:
//
//   if (!ProfileSelectSection("AREA " + tag)) return ...;
//   std::optional<std::string> path = ProfileGetValue("Path");
//   ProfileAppendWrapped("Downlinks", " " + FormatAddressFull(node), 60);
//   ProfileSave(ConfigPath);
//
// Iterating sections by prefix, with other lookups in between:
//
//   for (bool ok = ProfileSelectFirstSection("AREA "); ok;
//        ok = ProfileSelectNextSection("AREA ")) {
//     std::string name = *ProfileCurrentSectionName();
//     ... select other sections ...
//     (void)ProfileSelectSection(name);   // restore before asking for the next
//   }
//
// Names, keys and prefixes are compared without regard to the case of the
// ASCII letters a-z; names and keys keep the letter case they were added
// with. The store prints nothing; failures are reported through results only,
// and a failed operation changes nothing (cursors included).
//
// File syntax, in short: "[name]" starts a section; a line whose first
// non-blank character is ";" and a line of only blanks and tabs are comment
// lines; a line starting with a blank continues the current entry's value on
// a new line; any other line is "key<sep>value" where <sep> is the first
// blank, tab or "=" (a line without one is no entry). A line that starts with
// a tab continues the current entry like one that starts with a blank (with
// no entry before it in its section, it is an entry with an empty key). A
// UTF-8 byte-order mark before the first line is passed over. Lines end with
// CR LF, LF or CR when read; new lines are written with LF when the file's
// first line ended with LF alone, else with CR LF.
//
// Writing back changes only the lines that changed. Every section and entry
// read from the file keeps its lines as they were read (bytes, layout, line
// ends) and the value and comment they held then. ProfileSave copies those
// bytes for everything still as it was read; of an entry whose value changed
// only the value lines that differ are written anew (the first one after the
// key as the sysop spaced it, further ones indented like the entry's first
// continuation line). Sections and entries made by the program are written
// in the program's own layout (the value from column 17).
//
// How this store settles what the reading rules leave open:
//  - A second section header of an existing name (with the lines up to the
//    next header), a second line of an existing key in a section (with its
//    continuation lines), a continuation line before the first entry of a
//    section and a single word without separator are never attached to
//    another section or entry. They are not read but kept as comment lines
//    (";" put in front), so a write-back loses nothing and the first
//    occurrence stays the one in force, now and after any later reload.
//  - Comment and empty lines after the last entry of the file are kept and
//    written back at the very end of the file.
//  - Lines of any length are read whole (no 1023-character limit), and the
//    formatted setters keep their whole result: nothing is cut.
//  - Bytes above 127 are written back unchanged. Control characters other
//    than the tab are dropped from each line when it is read (a Ctrl-Z at
//    the end of a DOS file, stray bytes); control characters other than the
//    line feed inside a value are dropped when writing. Section names and
//    keys never hold control characters: they are removed when a name is
//    stored and when one is looked up. So no stored text can break the line
//    structure of the file, and a written file reads back to a store that
//    writes the same text again.
//  - An entry with an empty key (read from a line starting with a tab) is
//    written back as "=" and its value, so it reads back as the same entry
//    instead of continuing the one before it.
//  - A value line that would read back as something else (empty, or
//    starting with "[" or ";") is not written on a line of its own: an empty
//    line is left out and the others are joined to the line before with a
//    blank, so the text stays in its entry.
#ifndef ZORVIK_CORE_PROFILE_H_
#define ZORVIK_CORE_PROFILE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik {

// The name of the section holding the entries before the first header. It is
// the first section of every loaded store and is never written as a header.
inline constexpr std::string_view kPseudoSectionName = " ";

// How an entry or a section header stood in the file it was read from.
// Empty (read == false) for what the program made.
struct ProfileSource {
  bool read = false;
  std::size_t line = 0;                     // 1-based line of the header or entry line
  std::string commentBytes;                 // the comment and empty lines before it
  std::string lineBytes;                    // its own lines, line ends included
  std::optional<std::string> readValue;     // the value as read (entries)
  std::optional<std::string> readComment;   // the comment block as read
  std::size_t valueColumn = 0;              // where the value starts on its first line
  bool editable = false;                    // lineBytes can be edited by line
};

struct ProfileEntry {
  std::string key;
  std::optional<std::string> value;    // lines separated by "\n"; none = never set
  std::optional<std::string> comment;  // verbatim lines, each ending in "\n"
  ProfileSource source = {};
};

struct ProfileSection {
  std::string name;
  std::optional<std::string> comment;  // written before the header, unchanged
  std::vector<ProfileEntry> entries;
  ProfileSource source = {};
  // A section of a light load, once read: its comment and empty lines after
  // its last entry (before the next header), as read and as text.
  std::string tailBytes;
  std::string tailComment;
};

// Where a section stands in the file and what became of it: one small record
// per section, read or not (32 bytes: a file of many areas has one each). A
// section of a light load (lazy) keeps its lines in the held text until its
// entries are first needed: [rawBegin, rawEnd) is its header line and every
// line up to the next header of another name, headerEnd the end of the
// header line. Until then (parsed false) it has no ProfileSection, and its
// lines are written back as they are, or as changed without reading it
// (edited: as its ProfileSplice number edit says). Offsets are 32 bits wide:
// a file of 4 GiB or more is loaded fully.
struct ProfileSlot {
  static constexpr std::uint32_t kNoRecord = UINT32_MAX;
  std::uint32_t record = kNoRecord;  // its ProfileSection, once read or made
  std::uint32_t rawBegin = 0;
  std::uint32_t headerEnd = 0;
  std::uint32_t rawEnd = 0;
  // Its name: in the held text, or in the list's names when nameKept.
  std::uint32_t nameBegin = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t edit = 0;
  bool lazy : 1 = false;
  bool parsed : 1 = true;
  bool edited : 1 = false;
  bool nameKept : 1 = false;
  // Indexed under a key other than its name (ProfileSectionKey): the key
  // follows the name in the list's names, up to a NUL. Else the name is
  // the key, compared without regard to case.
  bool keyKept : 1 = false;
  // Edited by one change of a few bytes, its lines are the held text's
  // with that splice; else (edited) the splice stands for all its lines.
  bool spliced : 1 = false;
};

// A change made in the lines of a section never read: the bytes [at, at +
// length) of the held text stand replaced by [newBegin, newBegin +
// newLength) of editedText. A section changed once is written as the
// text around the change and the new bytes, without a copy of its lines; one
// changed again has all its lines copied, the splice of all of them.
struct ProfileSplice {
  std::uint32_t at = 0;
  std::uint32_t length = 0;
  std::uint32_t newBegin = 0;
  std::uint32_t newLength = 0;
};

// The sections in file order. sections[i] is the ProfileSection of the i-th
// section; one that a light load has left unread shows its name and nothing
// else (no entries, no lines) until ProfileParseSection reads it.
class ProfileSectionList {
 public:
  template <typename List, typename Section>
  class Iterator {
   public:
    Iterator(List* list, std::size_t at) : list_(list), at_(at) {}
    Section& operator*() const { return (*list_)[at_]; }
    Section* operator->() const { return &(*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    List* list_;
    std::size_t at_;
  };
  using iterator = Iterator<ProfileSectionList, ProfileSection>;
  using const_iterator = Iterator<const ProfileSectionList, const ProfileSection>;

  std::size_t size() const { return slots.size(); }
  bool empty() const { return slots.empty(); }
  ProfileSection& operator[](std::size_t i) { return Record(i); }
  const ProfileSection& operator[](std::size_t i) const { return Record(i); }
  ProfileSection& front() { return Record(0); }
  const ProfileSection& front() const { return Record(0); }
  ProfileSection& back() { return Record(slots.size() - 1); }
  const ProfileSection& back() const { return Record(slots.size() - 1); }
  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, slots.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots.size()); }

  // The i-th section's name, without making its ProfileSection.
  std::string_view Name(std::size_t i) const;

  std::vector<ProfileSlot> slots;
  // The sections read or made, in the order they were (a deque: a reference
  // to one stays good while others are added).
  mutable std::deque<ProfileSection> records;
  // The file as read by a light load; its slots point into it.
  std::string text;
  // Names and keys that do not stand as such in text.
  std::string names;
  // The lines of sections changed without reading them, and the bytes of
  // their splices.
  std::string editedText;
  std::vector<ProfileSplice> splices;

 private:
  ProfileSection& Record(std::size_t i) const;
};

// Section keys -> slot numbers (open addressing; the keys stay where the
// slots keep them), so that selecting a section by name does not walk a long
// list of areas.
struct ProfileSectionIndex {
  std::vector<std::uint32_t> buckets;  // slot number + 1, 0 for none
  // Of each bucket held, eight bits of its key's hash: a probe passes over
  // another key without looking at its slot and name.
  std::vector<std::uint8_t> tags;
  std::size_t count = 0;
};

// Names looked up in the index lately and what each found, so that asking
// for the same section again (a downlink's section for every file the tick
// run forwards) skips forming its key. A section keeps its slot while the
// store lives, so a name found stays found; a name not found is known only
// while no section has been added since (count).
struct ProfileLookupMemo {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>()(name);
    }
  };
  struct Answer {
    std::uint32_t held = 0;  // slot number + 1, 0 for none
    std::size_t count = 0;   // sections indexed when it was not found
  };
  std::unordered_map<std::string, Answer, Hash, std::equal_to<>> names;
};

// What the reader met that the sysop may not have meant; each names the
// 1-based line. The configuration check reports them.
struct ProfileReadNote {
  enum class Kind {
    DuplicateSection,    // a second header of a name already read
    DuplicateKey,        // a second line of a key in one section
    OrphanLine,          // a continuation line before any entry of its section
    WordWithoutValue,    // a line of one word: no entry
    TabContinuation,     // a line starting with a tab, read as a continuation
  };
  Kind kind;
  std::size_t line = 0;
  std::string section;  // the section it stands in
  std::string text;     // the line, or the key / name concerned
};

// What a run of edits changed, while ProfileTrackChanges is in force: each
// section changed, as it stood before its first change, and the store-wide
// state of the start. Telling and undoing the run then costs what it
// changed, not the size of the store.
struct ProfileChangeLog {
  struct Before {
    std::size_t index = 0;
    ProfileSlot slot;
    ProfileSection section;
  };
  bool on = false;
  std::size_t sections = 0;  // sections then; any after them were added since
  std::size_t namesLength = 0;
  std::vector<Before> changed;         // in the order of their first change
  std::unordered_set<std::size_t> noted;  // their indexes
  std::optional<std::size_t> currentSection;
  std::optional<std::size_t> currentEntry;
  std::optional<std::string> peekedKey;
  std::string trailingComment;
  std::string trailingBytes;
  std::optional<std::string> trailingRead;
};

struct ProfileStore {
  ProfileSectionList sections;  // file order
  std::optional<std::size_t> currentSection;
  std::optional<std::size_t> currentEntry;  // index into the current section
  // Comment and empty lines after the last entry or header of the file.
  std::string trailingComment;
  // The file had LF line ends (its first line ended so): written back with
  // LF too. Otherwise, and for a store built in memory, CR LF.
  bool lfLineEnds = false;
  // Section name -> index in sections, without regard to case. The address
  // of a node section ("DOWNLINK 2:240/10", "UPLINK 2:240/10.0@fidonet") is
  // indexed in its full form, so every spelling of one node finds it.
  ProfileSectionIndex sectionIndex;
  mutable ProfileLookupMemo lookups;
  // The file's trailing comment lines as read, and the value they had then.
  std::string trailingBytes;
  std::optional<std::string> trailingRead;
  // The file began with a UTF-8 byte-order mark (kept when written back).
  bool byteOrderMark = false;
  // Every CR of the text held by a light load stands before an LF, so that
  // an LF alone finds where its lines end.
  bool crOnlyBeforeLf = false;
  // The held text has no control character but CR and LF (no tab either):
  // a look at a section's lines need not ask of each line whether reading
  // it would drop a byte.
  bool plainText = false;
  std::vector<ProfileReadNote> readNotes;
  // The key a ProfileGetValue found in the current section while it was
  // still unparsed: it is the current entry once the section is parsed.
  std::optional<std::string> peekedKey;
  // The line that starts at an offset of text, last counted.
  std::size_t lineCursorOffset = 0;
  std::size_t lineCursorLine = 1;
  ProfileChangeLog changes;
};

// The key under which a section name is indexed: lower-cased, and for a
// DOWNLINK or UPLINK section whose rest reads as a node address, that
// address in full form ("downlink 2:240/10.0").
std::string ProfileSectionKey(std::string_view name);

// The index in store.sections of the section of that name, if there is one.
std::optional<std::size_t> ProfileFindSection(const ProfileStore& store,
                                              std::string_view name);

// The process-wide store. Read it directly only for inspection (tests,
// benchmarks); change it through the operations below.
extern ProfileStore Profile;

// Empties the store and clears both cursors (tests call it in SetUp).
void ResetProfile();

// Reads the file at path into the store. The file is found without regard to
// the letter case of its name inside its directory (an exact match wins).
// Empties the store first, adds the PseudoSection, and leaves the
// PseudoSection current. Fails (store unchanged) only when the file cannot be
// opened or read; *err then names the path and the reason.
[[nodiscard]] bool ProfileLoad(const std::string& path, std::string* err = nullptr);

// Empties the store and reads text as the contents of a configuration file,
// as ProfileLoad does after opening the file.
void ProfileLoadFromText(std::string_view text);

// A light load, for the commands that look at a few sections and change a
// few entries (link, unlink, desc): the text is held once, only the section
// headers are read, and a section's entries are read when a command first
// needs them. A section selected by name is read at once; one reached by
// ProfileSelectFirstSection / ProfileSelectNextSection only when an entry
// is changed, or its value cannot be told from its lines as they stand.
// Lines of sections never read are written back as the same bytes, and the
// store behaves as after a full load in every other respect. The reader's
// notes about a section (ProfileReadNote) exist only once it is read:
// ProfileParseAll reads the rest.
[[nodiscard]] bool ProfileLoadLight(const std::string& path, std::string* err = nullptr);
void ProfileLoadLightFromText(std::string text);

// The value of key in the section of that name of the file at path, found
// as a load would find it, without loading the store (which is left empty
// when the lines had to be read). None when the file, the section or the
// key is missing. For a look at one setting before the configuration is
// loaded.
std::optional<std::string> ProfilePeekValue(const std::string& path, std::string_view section,
                                            std::string_view key);

// When set, ProfileLoad loads lightly. The commands that edit the file set
// it, through a ProfileLightLoadScope, before their settings are read.
extern bool ProfileLightLoads;

class ProfileLightLoadScope {
 public:
  ProfileLightLoadScope() : was_(ProfileLightLoads) { ProfileLightLoads = true; }
  ~ProfileLightLoadScope() { ProfileLightLoads = was_; }
  ProfileLightLoadScope(const ProfileLightLoadScope&) = delete;
  ProfileLightLoadScope& operator=(const ProfileLightLoadScope&) = delete;

 private:
  bool was_;
};

// Reads the entries of a section that a light load has left unread (no
// change for a read one), or of every section; the read notes are then in
// line order. Cursors unchanged.
void ProfileParseSection(std::size_t index);
void ProfileParseAll();

// Of a section still unread: its lines (header included) as they stand in
// the file, else empty.
std::string_view ProfileUnparsedLines(std::size_t index);

// The value of key in a section still unread, told from its lines. Unclear
// when the lines hold what only reading them can settle (control
// characters); then the caller reads the section.
enum class ProfileLookup { Found, Absent, Unclear };
ProfileLookup ProfileLookUpUnparsed(std::size_t index, std::string_view key, std::string* value);
// The same with a view of the value, good until the store next changes or
// its lines are looked at again.
ProfileLookup ProfileLookUpUnparsed(std::size_t index, std::string_view key,
                                    std::string_view* value);

// The values of keys in the current section, each none when the key is
// absent or its value was never set, as ProfileGetValue finds them, but as
// views: good until the store next changes or this is called again. An
// unread section's lines are looked at once for all the keys, and what was
// found stays known to a change of one of those entries that follows, so
// that the change does not look again. The current entry stays as it was,
// unless the section had to be read (its lines hold what only reading them
// settles). At most kProfileViewKeys keys.
constexpr std::size_t kProfileViewKeys = 4;
void ProfileViewValues(std::initializer_list<std::string_view> keys,
                       std::optional<std::string_view>* values);

// The whole store in the file's form (the line ends it was read with: LF,
// or CR LF), as ProfileSave writes it.
std::string ProfileToText();

// Writes the whole store to path, replacing the file safely: a temporary file
// in the same directory is written, flushed and renamed over the old one, so
// a failure or a crash leaves the old file untouched. An existing file whose
// name differs only in letter case is the one replaced. A symbolic link
// stays a link: the file at the end of it is replaced, next to itself. The
// file keeps its mode, owner and group, and its line-end style. Fails when
// the store is empty or the file cannot be written. Callers may ignore the
// result.
bool ProfileSave(const std::string& path);

// Appends a new section without comment or entries, makes it current and
// clears the current entry. Fails if a section of that name exists.
bool ProfileAddSection(std::string_view name);

// Makes the section of that name current and its first entry the current
// entry (none when it has no entries). Fails if there is no such section.
[[nodiscard]] bool ProfileSelectSection(std::string_view name);

// Selects, as ProfileSelectSection does, the first section in file order whose
// name begins with prefix (a name shorter than the prefix does not match).
// Fails if there is none.
[[nodiscard]] bool ProfileSelectFirstSection(std::string_view prefix);

// The same, searching from the section after the current one. Fails when
// there is no current section or no further match.
[[nodiscard]] bool ProfileSelectNextSection(std::string_view prefix);

// Replaces the current section's comment block with text, unchanged (the
// caller supplies the line feeds). Fails if there is no current section.
bool ProfileSetSectionComment(std::string_view text);

// The current section's name, or none when there is no current section.
std::optional<std::string> ProfileCurrentSectionName();

// Keeps the profile's current section across a look at other sections: the
// section current when it was made is current again when it goes.
class ProfileSectionKeeper {
 public:
  ProfileSectionKeeper() {
    if (std::optional<std::string> name = ProfileCurrentSectionName())
      name_ = std::move(*name);
  }
  ~ProfileSectionKeeper() {
    if (!name_.empty())
      (void)ProfileSelectSection(name_);
  }
  ProfileSectionKeeper(const ProfileSectionKeeper&) = delete;
  ProfileSectionKeeper& operator=(const ProfileSectionKeeper&) = delete;

 private:
  std::string name_;
};

// Appends an entry with that key, no value and no comment to the current
// section and makes it current. Fails if there is no current section or the
// section already has that key.
bool ProfileAddEntry(std::string_view key);

// Removes the entry of that key from the current section (key, value and
// comment) and clears the current entry. Fails if the key is absent.
bool ProfileDeleteEntry(std::string_view key);

// Whether the current section has that key. Cursors unchanged.
bool ProfileEntryExists(std::string_view key);

// With a key: looks it up in the current section and makes it the current
// entry; returns its value, or none when the value was never set or the key
// is absent (the current entry then stays as it was). Without a key: the
// current entry's value, none if there is no current entry.
std::optional<std::string> ProfileGetValue(std::optional<std::string_view> key);

// With a key: selects that entry, adding it if absent (fails when there is no
// current section). Without a key: uses the current entry, which must exist.
// Replaces the value with value; none clears it.
bool ProfileSetValue(std::optional<std::string_view> key, std::optional<std::string_view> value);

// With a key: selects that entry, failing if it is absent (nothing is
// created). Without a key: the current entry, failing if there is none. The
// value becomes the old value (empty if none) followed by text.
bool ProfileAppendValue(std::optional<std::string_view> key, std::string_view text);

// Replaces the current entry's comment block with text, adding a line feed
// when text does not end with one. Fails if there is no current entry.
bool ProfileSetEntryComment(std::string_view text);

// Begins (anew) to keep track of the sections changed from now on, so that
// ProfileChangedSections can tell them and ProfileUndoChanges put them back.
// A load or reset of the store ends it.
void ProfileTrackChanges();
// Ends the tracking; the store stays as it is.
void ProfileStopTracking();

// A section changed since ProfileTrackChanges: its index now, and how it
// stood before (null for a section added since).
struct ProfileSectionChange {
  std::size_t index = 0;
  const ProfileSection* before = nullptr;
};
// The sections changed or added since tracking began, in file order; the
// pointers stay good until tracking ends or begins anew. Empty when it is
// not in force.
std::vector<ProfileSectionChange> ProfileChangedSections();

// Puts the store back as it stood when tracking began (sections added since
// go, the cursors and the comment lines at the end of the file as they
// were) and ends the tracking. No change when it is not in force.
void ProfileUndoChanges();

// printf-style formatting, then ProfileSetValue / ProfileAppendValue.
[[gnu::format(printf, 2, 3)]] bool ProfileSetValueFormatted(std::optional<std::string_view> key,
                                                            const char* format, ...);
[[gnu::format(printf, 2, 3)]] bool ProfileAppendFormatted(std::optional<std::string_view> key,
                                                          const char* format, ...);

// Appends text like ProfileAppendValue, but when the entry has a value and its
// last line (the characters after the last line feed) plus text plus one
// would reach width, starts a new line first and drops text's leading blanks.
// With width 60 and texts " <address>", address lists break before column 60.
bool ProfileAppendWrapped(std::optional<std::string_view> key, std::string_view text,
                          std::size_t width);

}  // namespace zorvik

#endif  // ZORVIK_CORE_PROFILE_H_
