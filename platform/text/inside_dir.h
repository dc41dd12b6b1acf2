// A directory of the installation held open, so that what is checked about
// it and what is done in it concern one directory: a name looked up again
// between the two could meanwhile lead elsewhere (a directory swapped for
// a link to another user's folder). It is opened once from the directory
// the path starts in (the root, a drive's own directory or the current
// directory), with no symbolic link followed and no ".." on the way; every
// look and every change afterwards is relative to that descriptor, and
// names given to it are a file's own names (no "/").
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/files.h"

namespace kpr::files {

// files::rename_noreplace() for names in directories held open
// (descriptors, or AT_FDCWD for both to take the names as paths): the link
// and unlink of the fallback are made relative to them too. A directory,
// which takes no link, is renamed by the fallback only when nothing bears
// the new name.
int rename_noreplace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
// files::remove_to_disk() of a name in a directory held open (the
// descriptor is flushed); answers 0 or errno.
int remove_to_disk_at(int dir, const std::string& name);

}  // namespace kpr::files

namespace kpr::paths {

// The directories a name may lead into: the root, the drives' own
// directories and the current directory (host paths).
std::vector<std::string> installation_bases();

class InsideDir {
 public:
  InsideDir() = default;
  // Opens a host directory of the installation; !ok() (error() says why:
  // EACCES when a link or a climb leads out, ENOENT when it is not there)
  // when it cannot be.
  explicit InsideDir(const std::string& host_dir);
  // A folder the configuration names (the registry store's), wherever it
  // is: its path followed as configured, but its own name no link; with
  // `create` made first when it is missing.
  static InsideDir configured(const std::string& host_dir, bool create);
  ~InsideDir();
  InsideDir(InsideDir&& o) noexcept;
  InsideDir& operator=(InsideDir&& o) noexcept;
  InsideDir(const InsideDir&) = delete;
  InsideDir& operator=(const InsideDir&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  int fd() const { return fd_; }
  // The same directory, held by a descriptor of its own (never opened
  // again by its name).
  InsideDir copy() const;
  // The directory a caller holds open at dir_fd, by a descriptor of its
  // own.
  static InsideDir copy_of(int dir_fd);
  // Whether both are one directory.
  bool is(const InsideDir& other) const;

  // The name on disk of a name as the program spells it (code page 852):
  // the existing entry's spelling, found without regard to case, else the
  // name in UTF-8.
  std::string name_on_disk(std::string_view name852) const;
  // Whether an entry of that name is there (a link counts as itself).
  bool exists(const std::string& name) const;
  // The entry's kind and size, not following a link; false when absent.
  bool look(const std::string& name, struct stat& st) const;
  // Whether two names are one file.
  bool same_file(const std::string& a, const std::string& b) const;
  // Every name in it but "." and "..".
  std::vector<std::string> names() const;

  // Removes an entry (a link goes itself) and flushes the directory;
  // answers 0 or errno.
  int remove(const std::string& name) const;
  // files::rename_noreplace_at() of an entry (a file or a directory) into
  // a directory held open.
  int rename_noreplace(const std::string& from, const InsideDir& to_dir, const std::string& to) const;
  int rename_noreplace(const std::string& from, const std::string& to) const { return rename_noreplace(from, *this, to); }
  // A rename that replaces what has the target name; answers 0 or errno.
  int rename_over(const std::string& from, const std::string& to) const;
  // open(2) of a plain file in it, a link never followed; answers the
  // descriptor or -1 with errno.
  int open(const std::string& name, int flags, unsigned mode = 0644) const;
  // Replaces a file's contents with the rest of an open file as
  // files::atomic_copy() does (a temporary beside it, flushed, renamed
  // over it), all in this directory; answers 0 or errno. `copied` as
  // files::atomic_copy_at() takes it.
  int replace_from(int from_fd, const std::string& name, files::Flush flush = files::Flush::ToDisk,
                   const files::Copied& copied = {}) const;
  // files::atomic_write() of a file in it; answers 0 or errno.
  int replace(const std::string& name, std::string_view bytes, files::Flush flush = files::Flush::ToDisk,
              int* held = nullptr, bool replace = true) const;
  // files::stray_temporaries() in it: each stray removed only once held
  // and found to be the file listed.
  int sweep(std::string_view prefix, std::string_view ext, const std::function<bool(int fd)>& may_go = {}) const;
  // A file in it that has no name: gone with its last descriptor (O_TMPFILE
  // with these flags); -1 with errno where the file system makes none.
  int open_unnamed(int flags) const;
  // A subdirectory, its name no link.
  InsideDir sub(const std::string& name) const;
  // Removes a subdirectory with everything below it (a link in it goes
  // itself); answers 0 or errno.
  int remove_tree(const std::string& name) const;
  // Makes a subdirectory, flushed to disk (EEXIST when the name is
  // taken); answers 0 or errno.
  int make_dir(const std::string& name, unsigned mode = 0777) const;
  // Removes a subdirectory only when it is empty (ENOTEMPTY otherwise; a
  // link is never followed); answers 0 or errno.
  int remove_empty_dir(const std::string& name) const;
  // Flushes its entries to disk.
  void sync() const;

 private:
  int fd_ = -1;
  int error_ = EBADF;
};

// Makes InsideDir walk a path a directory at a time instead of asking the
// kernel's resolution beneath a directory, as on a kernel without it; for
// the tests of that path.
void set_open_beneath_by_components(bool on);

}  // namespace kpr::paths
