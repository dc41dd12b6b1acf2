"""The path-writes check against planted code.

Each form of a file act is planted, alone, as a product source file of a
small tree, built into an object file as the program's are, and checked:
every one must fail the check and be named with its file and act, however
it is spelled (a mode or flags in a variable, an alias, a macro, a function
pointer, a stream template, a call by number). The same acts where they
are allowed (the paths module, a reviewed file) and code that acts on no
file by name (a read, a member call on a held directory, the algorithm
std::remove) pass. The source check, run over a copy of the whole tree
before anything is built, must pass on the tree as it is and fail on what
no symbol shows: a system call by its number, machine code inline.

Usage: planted_path_writes.py SOURCE_TREE
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

source = os.path.abspath(sys.argv[1])
check = os.path.join(source, ".ci", "check-path-writes")
compiler = os.environ.get("CXX") or shutil.which("c++") or "g++"

HEADERS = """#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/text/files.h"
#include "platform/text/inside_dir.h"
"""

# (form, code planted, the act the check names). Each is a whole file's
# code after the headers.
ACTS = [
    ("fopen with the mode in a variable", 'FILE* planted(const char* p, const char* m) { return fopen(p, m); }', "fopen"),
    ("freopen", 'FILE* planted(const char* p) { return freopen(p, "w", stdout); }', "freopen"),
    ("open with the flags in a variable", "int planted(const char* p, int f) { return ::open(p, f, 0644); }", "open"),
    ("open O_WRONLY without O_CREAT", "int planted(const char* p) { return ::open(p, O_WRONLY); }", "open"),
    ("open O_RDWR without O_CREAT", "int planted(const char* p) { return ::open(p, O_RDWR | O_CLOEXEC); }", "open"),
    ("openat from the current folder", "int planted(const char* p) { return openat(AT_FDCWD, p, O_RDWR); }", "openat"),
    ("creat", "int planted(const char* p) { return creat(p, 0644); }", "creat"),
    ("mkdir", "int planted(const char* p) { return mkdir(p, 0755); }", "mkdir"),
    ("mkdirat", "int planted(const char* p) { return mkdirat(AT_FDCWD, p, 0755); }", "mkdirat"),
    ("symlink", "int planted(const char* a, const char* b) { return symlink(a, b); }", "symlink"),
    ("link", "int planted(const char* a, const char* b) { return link(a, b); }", "link"),
    ("linkat", "int planted(const char* a, const char* b) { return linkat(AT_FDCWD, a, AT_FDCWD, b, 0); }", "linkat"),
    ("chmod", "int planted(const char* p) { return chmod(p, 0777); }", "chmod"),
    ("chown", "int planted(const char* p) { return chown(p, 0, 0); }", "chown"),
    ("mkfifo", "int planted(const char* p) { return mkfifo(p, 0600); }", "mkfifo"),
    ("mkstemp", "int planted(char* t) { return mkstemp(t); }", "mkstemp"),
    ("truncate", "int planted(const char* p) { return truncate(p, 0); }", "truncate"),
    ("utimensat", "int planted(const char* p) { return utimensat(AT_FDCWD, p, nullptr, 0); }", "utimensat"),
    ("std::filesystem::create_directory",
     "bool planted(const std::filesystem::path& p) { return std::filesystem::create_directory(p); }",
     "std::filesystem::create_directory"),
    ("std::filesystem::create_directories",
     "bool planted(const std::filesystem::path& p) { return std::filesystem::create_directories(p); }",
     "std::filesystem::create_directories"),
    ("std::filesystem::create_symlink",
     "void planted(const std::filesystem::path& a, const std::filesystem::path& b) { std::filesystem::create_symlink(a, b); }",
     "std::filesystem::create_symlink"),
    ("std::filesystem::create_hard_link",
     "void planted(const std::filesystem::path& a, const std::filesystem::path& b) { std::filesystem::create_hard_link(a, b); }",
     "std::filesystem::create_hard_link"),
    ("std::filesystem::permissions",
     "void planted(const std::filesystem::path& p) { std::filesystem::permissions(p, std::filesystem::perms::all); }",
     "std::filesystem::permissions"),
    ("std::filesystem::last_write_time set",
     "void planted(const std::filesystem::path& p) { std::filesystem::last_write_time(p, std::filesystem::file_time_type{}); }",
     "std::filesystem::last_write_time"),
    ("std::filesystem::copy_file",
     "bool planted(const std::filesystem::path& a, const std::filesystem::path& b) { return std::filesystem::copy_file(a, b); }",
     "std::filesystem::copy_file"),
    ("a namespace alias", "namespace fsx = std::filesystem;\nbool planted(const fsx::path& p) { return fsx::remove(p); }",
     "std::filesystem::remove"),
    ("using namespace", "using namespace std::filesystem;\nauto planted(const path& p) { return remove_all(p); }",
     "std::filesystem::remove_all"),
    ("a using declaration", "using std::filesystem::rename;\nvoid planted(const std::filesystem::path& a, const std::filesystem::path& b) { rename(a, b); }",
     "std::filesystem::rename"),
    ("std::ofstream", 'void planted(const std::string& p) { std::ofstream(p) << 1; }', "std::basic_ofstream"),
    ("std::fstream", 'void planted(const std::string& p) { std::fstream f(p, std::ios::out); f << 1; }',
     "std::basic_fstream"),
    ("std::wofstream", 'void planted(const std::string& p) { std::wofstream f(p); f << L"x"; }', "std::basic_ofstream"),
    ("std::basic_ofstream<char>", 'void planted(const std::string& p) { std::basic_ofstream<char> f(p); f << 1; }',
     "std::basic_ofstream"),
    ("std::filebuf", 'bool planted(const char* p) { std::filebuf b; return b.open(p, std::ios::out) != nullptr; }',
     "std::basic_filebuf::open"),
    ("opendir then unlinkat",
     'void planted(const char* p) { DIR* d = opendir(p); unlinkat(dirfd(d), "x", 0); closedir(d); }', "unlinkat"),
    ("renameat to a target in the current folder",
     'int planted(int dir, const char* p) { return renameat(dir, "a", AT_FDCWD, p); }', "renameat"),
    ("ok && ::unlink", "bool planted(bool ok, const char* p) { return ok && ::unlink(p) == 0; }", "unlink"),
    ("not ::unlink", "bool planted(const char* p) { return not ::unlink(p); }", "unlink"),
    ("a function pointer",
     "int (*const gone[])(const char*) = {::rmdir, ::unlink};\nint planted(int i, const char* p) { return gone[i](p); }",
     "unlink"),
    ("syscall(SYS_unlink)", "long planted(const char* p) { return syscall(SYS_unlink, p); }", "syscall"),
    ("a macro", "#define GONE(p) ::unlink(p)\nint planted(const char* p) { return GONE(p); }", "unlink"),
    ("std::system", 'int planted(const std::string& p) { return std::system(("rm -f " + p).c_str()); }', "system"),
    ("popen", 'FILE* planted(const char* c) { return popen(c, "r"); }', "popen"),
    ("posix_spawnp",
     'int planted(char** argv) { pid_t pid; return posix_spawnp(&pid, "rm", nullptr, nullptr, argv, nullptr); }',
     "posix_spawnp"),
    ("execvp", "int planted(char** argv) { return execvp(argv[0], argv); }", "execvp"),
    ("dlsym", 'void* planted() { return dlsym(RTLD_DEFAULT, "unlink"); }', "dlsym"),
    ("std::rename", 'int planted(const char* a) { return std::rename(a, "x"); }', "rename"),
    ("std::remove of a file", "int planted(const char* a) { return std::remove(a); }", "remove"),
    ("rmdir", "int planted(const char* a) { return ::rmdir(a); }", "rmdir"),
    ("the paths module's helper that takes a name",
     'int planted(const std::string& a) { return kpr::files::atomic_write(a, "x"); }', "kpr::files::atomic_write"),
]

# Code that acts on no file by its name, or acts where that is allowed.
NOT_ACTS = [
    ("a comment", "// ::unlink(h.c_str()) is what the held directory replaces\nint planted() { return 0; }"),
    ("the algorithm std::remove",
     "void planted(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 1), v.end()); }"),
    ("a member call on a held directory", 'int planted(const kpr::paths::InsideDir& d) { return d.remove("X"); }'),
    ("a read through the paths module",
     'int planted(const std::string& p, std::string& out) { return kpr::files::read_all(p, out, 100); }'),
    ("a look at a file and its time",
     "bool planted(const std::filesystem::path& p) { return std::filesystem::exists(p) && "
     "std::filesystem::last_write_time(p).time_since_epoch().count() > 0; }"),
    ("a folder listed", "int planted(const char* p) { DIR* d = opendir(p); return d ? closedir(d) : -1; }"),
]

WHERE = "ledger/posting/planted.cpp"
failures = []


def lay_out(top, rel, code, reviewed=""):
    """A tree holding one product source and a build holding its object."""
    tree, build = os.path.join(top, "tree"), os.path.join(top, "build")
    path = os.path.join(tree, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(HEADERS + code + "\n")
    if reviewed:
        os.makedirs(os.path.join(tree, ".ci"), exist_ok=True)
        with open(os.path.join(tree, ".ci", "path-writes-reviewed"), "w", encoding="utf-8") as f:
            f.write(reviewed)
    folder, _, rest = rel.partition("/")
    obj = os.path.join(build, folder, "CMakeFiles", f"kpr_{folder}.dir", rest + ".o")
    os.makedirs(os.path.dirname(obj), exist_ok=True)
    r = subprocess.run([compiler, "-std=c++20", "-O2", "-DNDEBUG", "-I", source, "-c", path, "-o", obj],
                       capture_output=True, text=True)
    return tree, build, r


def run_check(*args):
    return subprocess.run([sys.executable, check, *args], capture_output=True, text=True)


def object_case(name, rel, code, expect_act, reviewed=""):
    with tempfile.TemporaryDirectory() as top:
        tree, build, made = lay_out(top, rel, code, reviewed)
        if made.returncode != 0:
            return f"{name}: does not compile:\n{made.stderr[-2000:]}"
        r = run_check("--objects", build, tree)
        if expect_act is None:
            return None if r.returncode == 0 else f"{name}: wrongly refused:\n{r.stdout}"
        if r.returncode == 0 or f"{rel}: {expect_act}\n" not in r.stdout:
            return f"{name}: not caught as {expect_act}:\n{r.stdout}"
        return None


cases = [(f"planted {form}", WHERE, code, act, "") for form, code, act in ACTS]
cases += [(f"planted {form}", WHERE, code, None, "") for form, code in NOT_ACTS]
cases += [
    ("the paths module's own act", "platform/text/paths.cpp", "int planted(const char* p) { return ::unlink(p); }",
     None, ""),
    ("an act reviewed for its file", WHERE, "int planted(const char* p) { return ::unlink(p); }", None,
     f"{WHERE} | unlink | a file the user names\n"),
    ("an act reviewed for another file", WHERE, "int planted(const char* p) { return ::unlink(p); }", "unlink",
     "ledger/other.cpp | unlink | a file the user names\n"),
]
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for outcome in pool.map(lambda c: object_case(*c), cases):
        if outcome:
            failures.append(outcome)

# A reviewed act that the file no longer does is stale: the list says
# what is true.
with tempfile.TemporaryDirectory() as top:
    tree, build, _ = lay_out(top, WHERE, "int planted() { return 0; }", f"{WHERE} | unlink | a file the user names\n")
    r = run_check("--objects", build, tree)
    if r.returncode == 0 or "matches nothing any more" not in r.stdout:
        failures.append(f"a stale reviewed act passes:\n{r.stdout}")
    # A product source left out of the build is one nobody checked.
    with open(os.path.join(tree, "ledger", "unbuilt.cpp"), "w") as f:
        f.write("int unbuilt() { return 0; }\n")
    r = run_check("--objects", build, tree)
    if r.returncode == 0 or "ledger/unbuilt.cpp: no object built" not in r.stdout:
        failures.append(f"a source left out of the build passes:\n{r.stdout}")

# The source check over a copy of the tree: what no symbol shows.
SOURCE_CASES = [
    ("ledger/posting/posting.cpp", "long planted(const char* p) { return syscall(SYS_unlink, p); }", True),
    ("ledger/posting/posting.cpp", "long planted(const char* p) { return syscall(__NR_renameat2, 0, p, 0, p, 0); }", True),
    ("ledger/posting/posting.cpp", "long planted(const char* p) { return syscall(87, p); }", True),
    ("ledger/posting/posting.cpp", 'void planted() { asm volatile("syscall"); }', True),
    ("ledger/posting/posting.cpp", "// syscall(SYS_unlink, p) is what the held directory replaces", False),
    ("platform/text/inside_dir.cpp", "long planted(const char* p) { return syscall(SYS_unlink, p); }", False),
]
with tempfile.TemporaryDirectory() as tmp:
    tree = os.path.join(tmp, "tree")
    shutil.copytree(source, tree, ignore=shutil.ignore_patterns("build*", ".git", "*.o"), symlinks=True)
    clean = run_check(tree)
    if clean.returncode != 0:
        failures.append("the tree fails the source check before anything is planted:\n" + clean.stdout)
    for where, line, fails in SOURCE_CASES:
        path = os.path.join(tree, where)
        original = open(path, encoding="utf-8").read()
        planted_at = original.count("\n") + 2
        with open(path, "a", encoding="utf-8") as f:
            f.write("\n" + line + "\n")
        r = run_check(tree)
        with open(path, "w", encoding="utf-8") as f:
            f.write(original)
        if fails and (r.returncode == 0 or f"{where}:{planted_at}:" not in r.stdout):
            failures.append(f"not caught in {where}: {line}\n{r.stdout}")
        if not fails and r.returncode != 0:
            failures.append(f"wrongly refused in {where}: {line}\n{r.stdout}")

total = len(cases) + 2 + len(SOURCE_CASES)
for f in failures:
    print(f)
print(f"{total - len(failures)} of {total} cases as expected ({len(ACTS)} forms of a file act planted)")
sys.exit(1 if failures else 0)
