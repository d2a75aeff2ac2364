// A set of 64-bit keys in one flat table (open addressing, linear probing):
// no allocation per key, so reading the ten thousand names of a directory or
// a listing into one costs little more than hashing them.
#ifndef ZORVIK_PLATFORM_KEY_SET_H_
#define ZORVIK_PLATFORM_KEY_SET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik {

class KeySet {
 public:
  bool Contains(std::uint64_t key) const {
    if (slots_.empty()) return false;
    const std::uint64_t stored = Stored(key);
    for (std::size_t i = Home(stored);; i = Next(i)) {
      if (slots_[i] == stored) return true;
      if (slots_[i] == kEmpty) return false;
    }
  }

  void Insert(std::uint64_t key) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::uint64_t stored = Stored(key);
    std::size_t i = Home(stored);
    for (; slots_[i] != kEmpty; i = Next(i)) {
      if (slots_[i] == stored) return;
    }
    slots_[i] = stored;
    ++size_;
  }

  void Erase(std::uint64_t key) {
    if (slots_.empty()) return;
    const std::uint64_t stored = Stored(key);
    std::size_t hole = Home(stored);
    for (; slots_[hole] != stored; hole = Next(hole)) {
      if (slots_[hole] == kEmpty) return;
    }
    // Keys behind the hole that would no longer be reached move into it.
    for (std::size_t i = Next(hole); slots_[i] != kEmpty; i = Next(i)) {
      const std::size_t home = Home(slots_[i]);
      const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (reachable) continue;
      slots_[hole] = slots_[i];
      hole = i;
    }
    slots_[hole] = kEmpty;
    --size_;
  }

  void Reserve(std::size_t keys) {
    while (keys * 4 > slots_.size() * 3) Grow();
  }

  void Clear() {
    slots_.clear();
    size_ = 0;
  }

  std::size_t size() const { return size_; }

 private:
  static constexpr std::uint64_t kEmpty = 0;

  // 0 marks an empty slot, so key 0 is stored as another value; the set
  // then merely holds one key for both, as a hash may anyway.
  static std::uint64_t Stored(std::uint64_t key) { return key == kEmpty ? 1 : key; }
  // The keys are hashes already; mixing them once more spreads keys that
  // differ only in their high bits.
  std::size_t Home(std::uint64_t stored) const {
    return static_cast<std::size_t>((stored * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  std::size_t Next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, kEmpty);
    size_ = 0;
    for (const std::uint64_t stored : old) {
      if (stored != kEmpty) Insert(stored);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_KEY_SET_H_
