// A drive that fills up: a small file system of its own (tmpfs) mounted on
// the drive's directory, in a mount namespace of this test process alone,
// so that the machine's mounts never see it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kpr::testing_support {

// "" once this process has mounts of its own (as root, or as root of a user
// namespace of its own where the system lets anyone make one), else why not.
inline const std::string& own_mounts() {
  static const std::string why = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) {
      const uid_t uid = ::getuid();
      const gid_t gid = ::getgid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
      auto put = [](const char* file, const std::string& text) {
        std::ofstream f(file);
        f << text;
        f.close();
        return bool(f);
      };
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "no user namespace of its own";
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("the mounts stay shared: ") + std::strerror(errno);
    return {};
  }();
  return why;
}

// A file system of `size` bytes on `dir` (a whole number of 4 KiB pages)
// holding a filler that leaves `room` bytes free, until the scope ends.
class SmallDrive {
 public:
  SmallDrive(const std::filesystem::path& dir, size_t size, size_t room) : dir_(dir) {
    why_ = own_mounts();
    if (!why_.empty()) return;
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + std::to_string(size);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("tmpfs not mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::ofstream(dir / "FILLER.BIN", std::ios::binary) << std::string(size - room, '\0');
  }
  ~SmallDrive() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDrive(const SmallDrive&) = delete;
  SmallDrive& operator=(const SmallDrive&) = delete;

  // "" when the drive is there, else why it is not.
  const std::string& why_not() const { return why_; }

 private:
  std::filesystem::path dir_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace kpr::testing_support
