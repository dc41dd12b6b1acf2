#include "platform/ntx/read_mapping.h"

#include <sys/mman.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>

namespace kpr::ntx {

namespace {

std::atomic<bool> g_force_descriptor{false};

// File system magic numbers as statfs reports them.
struct Kind {
  unsigned long magic;
  const char* name;
  bool local;
};
constexpr Kind kKinds[] = {
    {0xEF53, "ext2/ext3/ext4", true},
    {0x58465342, "xfs", true},
    {0x9123683E, "btrfs", true},
    {0x01021994, "tmpfs", true},
    {0x6969, "nfs", false},
    {0x517B, "smb", false},
    {0xFF534D42, "cifs", false},
    {0xFE534D42, "smb2", false},
};

const Kind* kind_of(int fd) {
  struct statfs s {};
  if (fstatfs(fd, &s) != 0) return nullptr;
  for (const Kind& k : kKinds)
    if ((unsigned long)(s.f_type) == k.magic) return &k;
  return nullptr;
}

// Room mapped past the file's end: as much again as the file holds, at
// least 64 MB, so that a file growing by appends is seldom mapped again.
size_t room_for(uint64_t file_size) {
  uint64_t extra = std::max<uint64_t>(file_size, 64u << 20);
  uint64_t len = file_size + extra;
  const uint64_t page = 4096;
  return size_t((len + page - 1) / page * page);
}

}  // namespace

ReadPath read_path_for(int fd) {
  if (g_force_descriptor.load(std::memory_order_relaxed)) return ReadPath::Descriptor;
  const Kind* k = kind_of(fd);
  return k && k->local ? ReadPath::Mapped : ReadPath::Descriptor;
}

const char* file_system_name(int fd) {
  const Kind* k = kind_of(fd);
  return k ? k->name : "other";
}

void force_descriptor_path(bool on) { g_force_descriptor.store(on, std::memory_order_relaxed); }

bool ReadMapping::map(int fd, uint64_t file_size) {
  unmap();
  size_t len = room_for(file_size);
  void* p = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  base_ = static_cast<unsigned char*>(p);
  length_ = len;
  known_ = file_size;
  return true;
}

void ReadMapping::unmap() {
  if (base_) munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
  known_ = 0;
}

bool ReadMapping::reach(int fd, uint64_t file_size) {
  if (!base_) return false;
  if (file_size <= length_) {
    known_ = file_size;
    return true;
  }
  return map(fd, file_size);
}

}  // namespace kpr::ntx
