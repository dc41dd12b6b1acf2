// The family's file names on this system. The program names its files as
// the family always has ("\TQ\INSTAL\", "C:\KPR\DANE\KPR.DBF", "A:\",
// "QevKPRME.MEM"); every such name goes through to_host() before it reaches
// the operating system.
//
// - Drive letters map to directories below one installation root: "C:\X"
//   is <root>/C/X unless the drive was given a directory of its own. A name
//   that starts with "\" is on the current drive (C unless set).
// - A relative name stays relative to the process's current directory.
// - Names read from data never lead out of the installation: ".." never
//   climbs above a drive's directory, the root or the current directory,
//   and a host path that does not start with the root (or a drive's own
//   directory) is taken as a family path on the current drive.
// - Existing files and directories are found without regard to case
//   ("QevKPRME.MEM" finds "qevkprme.mem"); what does not exist yet is
//   created with the name as the program spells it.
// - Names inside the program are code page 852, names on disk UTF-8.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/files.h"

namespace kpr::paths {

// The installation root (a host directory). Until set it is the directory
// the process started in.
void set_root(std::string host_dir);
const std::string& root();

// Gives a drive its own host directory instead of <root>/<letter>; an empty
// directory undoes that.
void set_drive(char letter, std::string host_dir);
// The drive of names that start with "\" (C at start).
void set_current_drive(char letter);
char current_drive();

// The host path of a family path (code page 852). Components that exist
// are spelled as on disk; the rest as given. A trailing "\" stays a
// trailing "/". An empty name gives an empty path.
std::string to_host(std::string_view family_path);

// The host path when the file or directory exists, else nothing.
std::optional<std::string> find_existing(std::string_view family_path);

// Whether a name, read as it stands, would lead out of the installation:
// a ".." that climbs above the directory the name starts from, or a host
// path outside the root and the drives' own directories. to_host() keeps
// such a name inside; a caller that must not quietly use another directory
// than the one named (a data set's directories) refuses it instead.
bool leaves_root(std::string_view family_path);

// Whether a host path, once every symbolic link in it is followed, is still
// inside the installation: below the root, a drive's own directory or the
// current directory (for a name that does not exist yet, its nearest
// existing parent is what counts).
bool inside_installation(const std::string& host_path);

// The same for one directory (the registry store's): whether the path,
// links followed, lies below `base`, links in base followed too.
bool resolves_below(const std::string& host_path, const std::string& base);

// open(2) for a file of the installation: refused with EACCES (-1) when the
// file, or for a new file its directory, resolves outside the installation
// (a symbolic link placed in a shared directory), and when what is there
// is not a plain file (a FIFO, a device, a socket; a directory only when
// O_DIRECTORY asks for one). The open never waits for a FIFO's other end.
// O_CLOEXEC is always added; O_TRUNC empties the file only once it is known
// to be ours.
int open_inside(const std::string& host_path, int flags, unsigned mode = 0644);

// The whole contents of a plain file of the installation, opened as
// open_inside() opens it. A file longer than `most` bytes (or one that grows
// past it while it is read) answers EFBIG and leaves `out` empty, so that a
// file made huge never fills the memory. Answers 0 or errno. Every whole
// read names its bound: what the file's kind can hold, or for text
// settings (INI files, menu scripts, colours, the parameter store, typed
// value files) the generous kMostTextSettings.
inline constexpr size_t kMostTextSettings = size_t(1) << 20;
int read_inside(const std::string& host_path, std::string& out, size_t most);
// The message for a file refused for its length (EFBIG), naming it as the
// program names it.
std::string too_long_text(std::string_view shown_name, size_t most);

// mkdir(2) of a directory of the installation, as open_inside() opens
// files: refused with EACCES when its parent, or what is already in its
// place, resolves outside the installation (a link leading out). Answers 0
// (also when it is there already) or errno.
int make_directory_inside(const std::string& host_path, unsigned mode = 0755);
// Every missing directory of the path, each made as make_directory_inside()
// makes it; the nearest one that is there must lie inside the
// installation. Answers 0 or errno.
int make_directories_inside(const std::string& host_path, unsigned mode = 0755);

// Removes a file of the installation (flushed from its directory): refused
// with EACCES when its directory resolves outside the installation; a link
// in the file's own place goes itself, what it leads to stays. Answers 0 or
// errno.
int remove_inside(const std::string& host_path);

// files::rename_noreplace() of a file of the installation into another
// place of it: refused with EACCES when either directory resolves outside
// the installation. Answers 0 or errno.
int rename_inside(const std::string& from_host, const std::string& to_host);

// A rename of a file of the installation that replaces what bears the new
// name, both directories held open as InsideDir holds them. Answers 0 or
// errno.
int rename_over_inside(const std::string& from_host, const std::string& to_host);

// Whether a file's own name read from data (a journal, a catalogue) is one:
// no directory part, drive, control byte (a NUL that would cut it short
// included), and neither "." nor "..".
bool plain_name(std::string_view name);
// Whether a directory read from data (program form) may be worked in: no
// control byte, no ".." or host path that leads out of the installation,
// and, every link followed, inside the installation.
bool directory_inside(std::string_view family_dir);

// Copies a plain file of the installation into another place of it as
// replace_inside() writes (a temporary beside the target, flushed, renamed
// over it), a piece at a time: a table of any length never sits in memory
// whole. Answers 0 or errno.
int copy_inside(const std::string& from_host, const std::string& to_host,
                files::Flush flush = files::Flush::ToDisk);
// Whether two plain files of the installation hold the same bytes,
// compared a piece at a time; answers 0 (with `same` set) or errno.
int compare_inside(const std::string& a_host, const std::string& b_host, bool& same);

// Whether a new file of that name could be made inside the installation,
// found without making one under the name: an unnamed file in its
// directory shows that the directory takes files (where the file system
// makes none, the directory's rights answer).
bool could_create(const std::string& host_path);

// files::atomic_write() of a file of the installation, in its directory
// held open (InsideDir): refused with EACCES when a link or a climb leads
// out on the way. A link in the file's own place is replaced, never
// written through.
// `held` and `replace` as atomic_write() takes them.
int replace_inside(const std::string& host_path, std::string_view bytes, files::Flush flush = files::Flush::ToDisk,
                   int* held = nullptr, bool replace = true);

// A name read from disk (UTF-8) as the program sees it (code page 852).
std::string from_host_name(std::string_view host_name);

struct DirEntry {
  std::string name;  // code page 852
  bool directory = false;
  uint64_t size = 0;
  std::time_t modified = 0;
};

// The entries of a directory that match a name pattern with "*" and "?"
// ("C:\KPR\*.DBF", "\TQ\INSTAL\*.*"), compared without regard to case and
// sorted by name. Hidden names (starting with ".") are left out, as the
// family's listings leave out hidden files; so are "." and "..". A missing
// directory lists nothing.
std::vector<DirEntry> list(std::string_view family_pattern);

// Compares two code-page-852 names as the file system of the family does:
// without regard to case, Polish letters included.
bool same_name(std::string_view a, std::string_view b);
// The form of a name that same_name compares (upper case).
std::string fold_name(std::string_view name);

}  // namespace kpr::paths
