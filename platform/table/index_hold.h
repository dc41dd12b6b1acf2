// An index file's name held against every other workstation while a new
// index is built for it: the file standing under the name is held alone
// (its open-mode byte exclusive; every workstation holds that byte shared
// while it has the index open) from before the decision to build until
// the new file stands under the name. The old file is never erased first:
// a workstation that meets the hold waits on the byte and then opens the
// new file by name (see names_file), and one that has the index open keeps
// the hold from being taken at all.
#pragma once

#include <string>

namespace kpr::table {

class IndexHold {
 public:
  enum class State {
    None,    // nothing taken
    Held,    // the file under the name, held alone
    Vacant,  // no file under the name: a new one must not replace another
             // that a workstation puts there meanwhile
    InUse,   // another workstation has the index open
    Busy,    // another workstation holds it alone: a build, or a look over
             // the index, is under way
  };

  IndexHold() = default;
  // The file under the name (a host path) held alone, tried once without
  // waiting.
  static IndexHold take(const std::string& host);
  // The file of an open index whose descriptor holds the open-mode byte
  // alone already: held on, even after that descriptor is closed.
  static IndexHold adopt(int fd, const std::string& host);
  // Whether another workstation holds the file under the name alone now.
  static bool busy(const std::string& host);

  ~IndexHold() { release(); }
  IndexHold(IndexHold&& other) noexcept { *this = std::move(other); }
  IndexHold& operator=(IndexHold&& other) noexcept;
  IndexHold(const IndexHold&) = delete;
  IndexHold& operator=(const IndexHold&) = delete;

  State state() const { return state_; }
  // Held or vacant: a new index may be put under the name.
  bool held() const { return state_ == State::Held || state_ == State::Vacant; }
  // Whether the new index replaces a file (held) or takes a vacant name,
  // where it must not replace one that came meanwhile.
  bool replaces() const { return state_ == State::Held; }
  const std::string& host() const { return host_; }
  // Lets the name go (the hold's descriptor closed).
  void release();

 private:
  std::string host_;
  int fd_ = -1;
  State state_ = State::None;
};

// Whether the descriptor's file is the one standing under the name now: a
// build elsewhere may have put a new file there since it was opened.
bool names_file(const std::string& host, int fd);

}  // namespace kpr::table
