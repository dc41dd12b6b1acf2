// File operations that must not lose data: the rewrite that never leaves a
// half-written file, temporary files that never take over someone else's
// file, the rename that never replaces its target, and the DOS error codes
// the program's error texts are written for. Paths here are host paths
// (UTF-8, as on disk); the family's names go through paths::to_host first.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kpr::files {

// Replaces the file's contents as one step: the bytes go to a new temporary
// file in the same directory, which is flushed to disk and renamed over the
// target, so a reader sees the old or the new file, never a mixture. An
// existing target keeps its permissions. Answers 0 or the errno of the
// failure (the target is then untouched and no temporary is left behind).
// Without the flush to disk the replacement is still all or nothing for
// every reader, but a power cut may bring back the old contents; that is
// how the registry keeps its values.
//
// A journal whose writer must be told from a dead one keeps the file held:
// with `held` the temporary's descriptor, holding the file from before it
// took the name, is handed back open instead of closed (the caller closes
// it, and with it the hold, once the journal is gone). With `replace` false
// an existing target is not replaced (EEXIST), so a name is taken once.
enum class Flush { ToDisk, No };
int atomic_write(const std::string& path, std::string_view bytes, Flush flush = Flush::ToDisk, int* held = nullptr,
                 bool replace = true);
// The same for a file's own name in a directory held open: the temporary is
// made, renamed and, on failure, removed relative to it.
int atomic_write_at(int dir_fd, const std::string& name, std::string_view bytes, Flush flush = Flush::ToDisk,
                    int* held = nullptr, bool replace = true);

// For the tests only: called by atomic_write() and atomic_copy() once the
// temporary is written, just before it takes the file's name (none: nothing).
void set_before_rename_hook_for_tests(std::function<void()> hook);

// The same with the rest of an open file as the new contents, copied a
// piece at a time. With `copied`, told the bytes of each piece as it is
// copied, the copy is also written to the disk as it goes, a few
// megabytes behind, so that what it tells has reached the disk and the
// flush at the end finds little left: a copy of a large file moves on
// visibly instead of standing for seconds in its last flush.
using Copied = std::function<void(size_t bytes)>;
int atomic_copy(int from_fd, const std::string& path, Flush flush = Flush::ToDisk);
int atomic_copy_at(int dir_fd, const std::string& name, int from_fd, Flush flush = Flush::ToDisk,
                   const Copied& copied = {});
// read(2) that goes on until `size` bytes or the end of the file; the bytes
// read, or -1 with errno.
ssize_t read_up_to(int fd, char* out, size_t size);

struct TempFile {
  int fd = -1;       // open for reading and writing; -1 on failure
  std::string path;  // empty on failure
  int error = 0;     // errno on failure
};

// Creates a new file named dir/prefix + a unique part + ext, with O_EXCL so
// that an existing file is never opened. The caller closes the descriptor.
TempFile create_exclusive_temp(const std::string& dir, std::string_view prefix, std::string_view ext);

// A new file in a directory held open, named as the temporaries of `name`
// are (temporary_prefix(), six hexadecimal digits, ".tmp") and held at once
// (hold_temporary()); its name in `temp`. Answers the descriptor or -1 with
// errno.
int held_temporary_at(int dir_fd, const std::string& name, std::string& temp);

// A temporary is held (a lock on the whole file, released when the
// descriptor closes) while it is written, so that a stray one can be told
// from one still being written: temporary_left() answers, with the file
// open, whether nobody holds it.
void hold_temporary(int fd);
bool temporary_left(int fd);
// create_exclusive_temp() of a temporary held from before it has its
// name (an unnamed file, held, then named), so that nobody clearing away
// strays at that instant takes it for a dead writer's. Where the file
// system makes no unnamed files it is held just after it is made.
TempFile create_held_temp(const std::string& dir, std::string_view prefix, std::string_view ext);
// The same in a directory held open; `path` is then the file's own name.
TempFile create_held_temp_at(int dir_fd, std::string_view prefix, std::string_view ext);

// The start of the temporary names atomic_write() gives for a file of
// this name: "." + the first 16 bytes of the name + ".".
std::string temporary_prefix(std::string_view name);

// The temporaries of create_exclusive_temp(dir, prefix, ext) that a
// process left behind when it ended between making and renaming them
// (the prefix compared without regard to case). With `remove` each one
// found is opened, held (a temporary somebody holds is a live writer's and
// stays), asked about with `may_go` when given, and removed only while its
// name still leads to the very file held. Answers how many were found.
int stray_temporaries(const std::string& dir, std::string_view prefix, std::string_view ext, bool remove,
                      const std::function<bool(int fd)>& may_go = {});
// The same in a directory held open: listed, opened and removed relative
// to it.
int stray_temporaries_at(int dir_fd, std::string_view prefix, std::string_view ext, bool remove,
                         const std::function<bool(int fd)>& may_go = {});

// Whether a new file can be made in the directory, found by making one that
// never has a name, so that nothing can be left behind. Where the file
// system cannot, the file is create_exclusive_temp(dir, prefix, ext),
// held while it exists (stray_temporaries with temporary_left finds one a
// killed process left) and erased at once.
bool can_create_in(const std::string& dir, std::string_view prefix, std::string_view ext);
// The same for a directory held open.
bool can_create_in_at(int dir_fd, std::string_view prefix, std::string_view ext);

// Renames; fails with EEXIST instead of replacing an existing target.
// Where the system has no such rename (network file systems answer EINVAL)
// it is a hard link and then the old name's removal, so a crash between the
// two leaves both names on one file: the same rename asked again finishes
// it (a target that is the very file renamed is no other file). Answers 0
// or errno.
int rename_noreplace(const std::string& from, const std::string& to);
// Makes rename_noreplace() always take the link and unlink, as on a file
// system without the no-replace rename; for the tests of that path. Also
// set by KPR_RENAME_BY_LINK=1 in the environment, read once.
void set_rename_by_link(bool on);
// Whether two names are one file (both exist, same device and inode).
bool same_file(const std::string& a, const std::string& b);

// The directory a path's file lies in: "." for a bare name, "/" for one
// in the root.
std::string directory_of(const std::string& path);
// The file's own name in a path: what follows the last "/".
std::string file_name_of(const std::string& path);

// Flushes a directory's names to disk: a file made, renamed or removed in
// it stays so after a power cut.
void sync_dir(const std::string& dir);
// Removes a file and flushes its directory; answers 0 or errno.
int remove_to_disk(const std::string& path);

// Whole contents of a plain file, at most `most` bytes (more answers
// EFBIG); answers 0 or errno (EACCES for a FIFO, a device or a socket,
// which are never waited for).
int read_all(const std::string& path, std::string& out, size_t most);
// A character device of the system (/dev/null, /dev/tty) opened for
// reading; -1 with errno (EACCES for anything but such a device).
int open_device_for_reading(const char* path);
// The rest of an open file, at most `most` bytes: more answers EFBIG with
// `out` empty. Answers 0 or errno.
int read_fd(int fd, std::string& out, size_t most);

// Pieces of memory written one after another into the file from offset,
// straight from where they lie, in as few system calls as the system
// takes; answers 0 or errno.
int write_pieces(int fd, std::span<const iovec> pieces, uint64_t offset);

// The DOS error code of an errno value, as the error texts number them
// (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 32 sharing violation, 33 lock violation, 80 file exists ...).
int dos_error_code(int errnum);
// The same for an operation on one path: a missing file whose directory is
// missing too is "path not found" (3), as DOS tells the two apart.
int dos_error_code(int errnum, const std::string& path);

}  // namespace kpr::files
