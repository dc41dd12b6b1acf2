// The test-only write counter. A test binary that links write_counter.cpp
// has every write of its table, index and file layers pass through it, so
// a test can kill its child process at the N-th write, or fail one write as
// on a full disk, and then check what recovery makes of the files.
#pragma once

#include <functional>

namespace kpr::testing_support {

// The writes still allowed before the process kills itself; -1: no limit.
// Only a test's child arms it.
extern long writes_left;
// The write that fails as on a full disk (counted from 0); -1: none.
extern long failing_write;
// Set, the renames, flushes to disk, truncations and erasures count as
// writes too (the process dies before the one that finds the count run
// out): an operation that changes several files is killed between every
// two of its steps, not only inside its writes. Off, only writes count.
extern bool every_change_counts;
// Set, fsync and fdatasync return at once (still counted): a killed
// process's writes stay in the page cache, so the flushes to the device,
// which only a power cut would need, only cost the runs their time.
extern bool flushes_skipped;
// Set, a rename onto a file of this name (the target's last component,
// compared exactly) fails with EIO, as a failing disk or network share
// makes it; the file renamed stays where it was.
extern const char* failing_rename_onto;
// Set, only the first such rename fails (failing_rename_onto is cleared
// by it), as a moment's fault of a network share.
extern bool failing_rename_once;
// Set, called before every rename and every erasure of a name (unlink),
// with the name renamed onto or erased (its last component): a child
// stops itself there, so that a test hands over to another workstation
// at each of them.
extern std::function<void(const char* name)> before_rename_or_unlink;
// Set, an unlink of a file of this name (the last component, compared
// exactly) fails with EIO, as a failing disk or network share makes it;
// the file stays.
extern const char* failing_unlink_of;
// Set, called before every unlink with the name it is given (for unlinkat
// relative to its directory), whether or not writes are counted: a test
// stops its process at the unlink it waits for while another acts.
extern void (*before_unlink)(const char* name);

}  // namespace kpr::testing_support
