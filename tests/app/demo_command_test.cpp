// kpr_demo run a second time on an installation that is there: a user
// asked for is either added or refused aloud, never dropped in silence.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/terminal.h"

using kpr::testing::DemoDirectory;

namespace {

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The exit status of the command, its standard error in `err`.
int run(const std::filesystem::path& dir, const std::string& args, std::string& err) {
  const std::filesystem::path err_file = dir / "kpr_demo.err";
  const int status =
      std::system(("cd " + dir.string() + " && " KPR_DEMO_BIN " " + args + " >/dev/null 2>" + err_file.string()).c_str());
  err = file_bytes(err_file);
  std::filesystem::remove(err_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(DemoCommand, AUserAskedForOnAnExistingInstallationIsRefusedAloud) {
  DemoDirectory demo("kpr_demo_again");
  ASSERT_TRUE(demo.installed());
  const std::filesystem::path users = demo.path() / "C" / "TQ" / "INSTAL" / "UZYTK.DBF";
  ASSERT_TRUE(std::filesystem::exists(users));
  const std::string before = file_bytes(users);

  std::string err;
  EXPECT_EQ(run(demo.path(), "--user KASIA --number 1 --password kasia", err), 1);
  EXPECT_NE(err.find("already laid out in " + demo.path().string()), std::string::npos) << err;
  EXPECT_NE(err.find("no user was added"), std::string::npos) << err;
  EXPECT_NE(err.find("--force"), std::string::npos) << err;
  EXPECT_EQ(file_bytes(users), before);

  // Without a user asked for, the run command's call stays quiet and good.
  EXPECT_EQ(run(demo.path(), "", err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(file_bytes(users), before);
}
