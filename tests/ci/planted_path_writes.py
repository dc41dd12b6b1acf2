"""The path-writes check run over a copy of the tree with one line planted
in it: a path-based act in product code fails the check and is named with
its file and line; the same text where it is no such act (a comment, the
algorithm std::remove, a member call on a held directory, a read-only open)
or where it is allowed (the paths module, the tests) passes."""
import os
import shutil
import subprocess
import sys
import tempfile

source = sys.argv[1]
check = os.path.join(source, ".ci", "check-path-writes")

CASES = [
    # (where, planted line, fails)
    ("ledger/posting/posting.cpp", "void planted(const std::string& h) { ::unlink(h.c_str()); }", True),
    ("archive/archive_restore.cpp", "void planted(const std::string& h) { unlink(h.c_str()); }", True),
    ("data/table_opener.cpp", "int planted(const char* p) { return ::open(p, O_WRONLY | O_CREAT, 0644); }", True),
    ("ui/forms/field_checks.cpp", "int planted(const char* p) { return ::open(p, O_RDWR | O_TRUNC); }", True),
    ("print/reports/line_report.cpp", 'FILE* planted(const char* p) { return fopen(p, "w"); }', True),
    ("generator/batch_journal.cpp", "void planted(const std::string& a) { std::rename(a.c_str(), \"x\"); }", True),
    ("framework/files/file_helpers.cpp", "void planted(const std::string& a) { std::filesystem::remove(a); }", True),
    ("registers/customer_searches.cpp", "void planted(const std::string& a) { std::ofstream(a) << 1; }", True),
    ("ledger/closes/month_close.cpp", "int planted(const std::string& a) { return files::atomic_write(a, \"x\"); }", True),
    ("ledger/posting/posting.cpp", "// ::unlink(h.c_str()) is what the held directory replaces", False),
    ("ledger/posting/posting.cpp", "void planted(std::vector<int>& v) { v.erase(std::remove(v.begin(), v.end(), 1), v.end()); }", False),
    ("ledger/posting/posting.cpp", "int planted(const paths::InsideDir& d) { return d.remove(\"X\"); }", False),
    ("print/reports/line_report.cpp", 'FILE* planted(const char* p) { return fopen(p, "rb"); }', False),
    ("platform/text/paths.cpp", "void planted(const std::string& h) { ::unlink(h.c_str()); }", False),
    ("tests/platform/text/files_test.cpp", "void planted(const std::string& h) { ::unlink(h.c_str()); }", False),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    tree = os.path.join(tmp, "tree")
    ignore = shutil.ignore_patterns("build", ".git", "*.o")
    shutil.copytree(source, tree, ignore=ignore, symlinks=True)
    run = lambda: subprocess.run([sys.executable, check, tree], capture_output=True, text=True)
    clean = run()
    if clean.returncode != 0:
        print("the copy fails before anything is planted:\n" + clean.stdout)
        sys.exit(1)
    for where, line, fails in CASES:
        path = os.path.join(tree, where)
        if not os.path.exists(path):
            print(f"no {where} to plant in")
            failures += 1
            continue
        original = open(path, encoding="utf-8").read()
        planted_at = original.count("\n") + 2
        with open(path, "a", encoding="utf-8") as f:
            f.write("\n" + line + "\n")
        r = run()
        with open(path, "w", encoding="utf-8") as f:
            f.write(original)
        named = f"{where}:{planted_at}:" in r.stdout
        if fails and (r.returncode == 0 or not named):
            print(f"not caught in {where}: {line}\n{r.stdout}")
            failures += 1
        if not fails and r.returncode != 0:
            print(f"wrongly refused in {where}: {line}\n{r.stdout}")
            failures += 1
print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
sys.exit(1 if failures else 0)
