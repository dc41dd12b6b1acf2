// The workstations that may be changing an index's keys, counted in the
// last four bytes of the index's header page, which the NTX layout leaves
// free and other programs ignore. A workstation counts itself before it
// first writes a table whose index it has open, and takes itself off when
// it lets the index go with everything written; one killed meanwhile
// stays counted. An index nobody else has open that counts nobody was let
// go whole by every writer (and an index is built whole before it takes
// its name), so the opener builds again only an index that counts
// somebody, and never walks a sound one.
#pragma once

#include <cstdint>
#include <string>

namespace kpr::table {

inline constexpr uint64_t kIndexWritersAt = 1020;

// The count as the file holds it now; a file too short to hold it counts
// nobody. A read that fails raises the read error.
uint32_t index_writers(int fd, const std::string& path);
// The count moved by one (never below zero), read and written at once:
// the caller holds the index lock, or has the file to itself. A write
// that fails raises the write error.
void add_index_writer(int fd, const std::string& path);
void remove_index_writer(int fd, const std::string& path);
// Nobody counted: for an index held alone and found whole.
void clear_index_writers(int fd, const std::string& path);

// Each counted writer also holds a slot of its own while counted: one of
// these lock bytes of the index, taken and let go under the index lock
// with the count. A slot goes with the process that held it, a count
// stays: the count less the slots held is the writers that died counted.
inline constexpr uint64_t kIndexWriterSlots = 1000000016ULL;
inline constexpr uint32_t kIndexWriterSlotCount = 1024;
// A free slot taken through fd; -1 when every one is held (the count alone
// then keeps the writer, which costs a rebuild at worst).
int take_writer_slot(int fd);
void let_go_writer_slot(int fd, int slot);
// The count set to the writers alive, for an index just built again from
// its table under the index lock: the slots other open files of the index
// hold, and this one's own when it is counted. The writers that died
// counted are no reason to build it again any more.
void settle_index_writers(int fd, const std::string& path, bool counted_here);

// How many indexes the opener found counting a dead writer, and so built
// again (for tests), and one more.
uint64_t index_walks();
void count_index_walk();
// How many indexes this process found left half changed by a writer that
// died while others kept them open, and so built again in place (for
// tests), and one more.
uint64_t indexes_mended();
void count_index_mend();

}  // namespace kpr::table
