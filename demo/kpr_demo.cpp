// kpr_demo: lays out the demo installation in which the ledger starts.
//
//   kpr_demo [--root DIR] [--user IDENT] [--number NR] [--name NAME]
//            [--password TEXT] [--force]
//
// Defaults: the current directory as the root, user "ADMIN" with number
// " 0" (the administrator), name "Administrator", password "demo". An
// installation that is already there is left as it is unless --force is
// given; a user asked for on such an installation is refused with a
// message and exit status 1, since nothing was added.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "demo/demo_installation.h"
#include "framework/users/users.h"
#include "platform/text/codepage.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kpr_demo [--root DIR] [--user IDENT] [--number NR] [--name NAME] [--password TEXT] "
               "[--force]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kpr::demo::DemoSettings s;
  bool user_asked = false;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) s.root = cwd;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--root") ok = value(s.root);
    else if (a == "--user") ok = user_asked = value(s.ident);
    else if (a == "--number") ok = user_asked = value(s.number);
    else if (a == "--name") ok = user_asked = value(s.name);
    else if (a == "--password") ok = user_asked = value(s.password);
    else if (a == "--force") s.force = true;
    else ok = false;
    if (!ok) return usage();
  }
  // Typed in the terminal's UTF-8; the program keeps code page 852.
  for (std::string* t : {&s.ident, &s.number, &s.name, &s.password}) *t = kpr::cp::from_utf8(*t);
  std::string error;
  switch (kpr::demo::lay_out(s, error)) {
    case kpr::demo::Outcome::Created:
      std::printf("kpr_demo: demo installation laid out in %s\n", s.root.c_str());
      return 0;
    case kpr::demo::Outcome::AlreadyThere:
      // Silence would let the caller believe the user was added.
      if (user_asked) {
        std::fprintf(stderr,
                     "kpr_demo: an installation is already laid out in %s; it was left as it is and no user was "
                     "added. --force lays it out afresh with this user (its users and demo tables are replaced).\n",
                     s.root.c_str());
        return 1;
      }
      if (kpr::installation_secret().empty())
        std::fprintf(stderr,
                     "kpr_demo: the installation in %s has no secret of its own; "
                     "lay it out afresh with --force to give it one\n",
                     s.root.c_str());
      return 0;
    case kpr::demo::Outcome::Failed:
      break;
  }
  std::fprintf(stderr, "kpr_demo: %s\n", error.c_str());
  return 1;
}
