// The keys of an index being built, gathered in bounded memory: they are
// kept in memory up to a budget; past it each full batch is sorted and
// written out as a run to a file that never has a name (made in the
// index's folder, so it is gone with the process however the process
// ends), and the build merges the runs. The order is the build's own (key
// bytes, then record number), so a build that spills writes the very
// file a build in memory writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kpr::ntx {

class SortedKeys {
 public:
  // What a build may hold of its keys (the batch, the room to sort it,
  // the merge's buffers), unless set_budget() said otherwise.
  static constexpr size_t kDefaultBudget = size_t(32) << 20;
  // The budget of the builds that follow, for the tests and the
  // benchmarks that make a build spill; answers the one before. 0 goes
  // back to the default.
  static size_t set_budget(size_t bytes);
  // How many runs the builds of this process wrote out so far (for tests).
  static uint64_t runs_written();

  // Keys of key_size bytes (shorter ones padded with blanks, longer ones
  // cut), for an index kept from the greatest key down when `descend`.
  // Runs go to the folder of the file `beside` (an index's path): the
  // folder the caller holds open at folder_fd (which stays open while
  // keys are added), or with -1 that folder as opened here. With ""
  // nothing is ever written out and the keys are held whole.
  SortedKeys(size_t key_size, bool descend, std::string beside, int folder_fd = -1);
  ~SortedKeys();
  SortedKeys(const SortedKeys&) = delete;
  SortedKeys& operator=(const SortedKeys&) = delete;

  // A write error of a run raises gen::Write (unwinding as ErrorException
  // when nothing handles it).
  void add(std::string_view key, uint32_t recno);

  size_t key_size() const;
  bool descend() const;
  uint64_t size() const;  // keys added
  size_t runs() const;    // runs written out so far

  // A pass over the keys in order: the keys (as the build sorts them,
  // complemented when descending) and their records. A new pass starts
  // over; with `unique` only the first record of each key comes.
  void start(bool unique);
  bool next(const uint8_t*& key, uint32_t& recno);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kpr::ntx
