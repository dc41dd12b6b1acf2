#!/usr/bin/env python3
"""What ./run.sh shows a newcomer while it builds: a few lines, never the
compiler's output, which goes to build/run-build.log whole.

The script runs in a copy of itself beside stand-ins: a `cmake` that prints
as many lines as a fresh build does (and, when told, a warning or a failed
build), a demo builder and a ledger that only say they ran, no package
installation. It runs on a terminal (a pseudo-terminal, where the progress
line shows) and with its output in a pipe.

Usage: run_script_output.py <source dir>
"""
import os
import pty
import shutil
import subprocess
import sys
import tempfile

BUILD_LINES = 1400

FAKE_CMAKE = f"""#!/bin/sh
case " $* " in
  *" --build "*) ;;
  *) echo "-- Configuring done"; echo "-- Generating done"; exit 0 ;;
esac
i=1
while [ $i -le {BUILD_LINES} ]; do
  echo "[$i/{BUILD_LINES}] Building CXX object part$i.o"
  if [ -n "$FAKE_WARN" ] && [ $i -eq 700 ]; then
    echo "../part700.cpp:3:5: warning: unused variable 'x' [-Wunused-variable]"
  fi
  if [ -n "$FAKE_FAIL" ] && [ $i -eq 900 ]; then
    echo "../part900.cpp:7:1: error: expected ';' before '}}' token"
    echo "ninja: build stopped: subcommand failed."
    exit 1
  fi
  i=$((i + 1))
done
"""


def executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def setup(source, work):
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, ".ci"))
    shutil.copy(os.path.join(source, "run.sh"), tree)
    executable(os.path.join(tree, ".ci", "deps"), "#!/bin/sh\nexit 0\n")
    for d in ("demo", "app"):
        os.makedirs(os.path.join(tree, "build", d))
    executable(os.path.join(tree, "build", "demo", "kpr_demo"), "#!/bin/sh\nexit 0\n")
    executable(os.path.join(tree, "build", "app", "kpr"), "#!/bin/sh\necho 'the ledger started'\n")
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    executable(os.path.join(bin_dir, "cmake"), FAKE_CMAKE)
    return tree, bin_dir


def run(tree, bin_dir, on_terminal, **extra):
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], **extra)
    script = os.path.join(tree, "run.sh")
    if not on_terminal:
        p = subprocess.run(["bash", script], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    pid, fd = pty.fork()
    if pid == 0:
        os.execve("/bin/bash", ["bash", script], env)
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal's other side closed
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out.decode("utf-8", "replace")


def screen_lines(output):
    """The lines the terminal is left showing: a carriage return starts its
    line over, an erase-to-end clears what follows."""
    lines = []
    for raw in output.replace("\r\n", "\n").split("\n"):
        shown = raw.split("\r")[-1].replace("\x1b[K", "")
        lines.append(shown)
    while lines and not lines[-1].strip():
        lines.pop()
    return [l for l in lines if l.strip()]


failures = []


def check(what, condition, output):
    if not condition:
        failures.append(f"{what}\n--- output ---\n{output[-3000:]}\n--------------")


def main():
    source = sys.argv[1]
    cases = [
        # (what, on a terminal, environment, exit code, lines expected on the screen)
        ("a build on a terminal", True, {}, 0, ["the ledger started"]),
        ("a build into a pipe", False, {}, 0, ["the ledger started"]),
        ("a build with a warning", True, {"FAKE_WARN": "1"}, 0,
         ["The build gave compiler warnings; see build/run-build.log", "the ledger started"]),
        ("a failed build", True, {"FAKE_FAIL": "1"}, 1,
         ["error: expected ';'", "The build failed; its whole output is in build/run-build.log"]),
    ]
    for what, on_terminal, env, code, expected in cases:
        with tempfile.TemporaryDirectory() as work:
            tree, bin_dir = setup(source, work)
            rc, output = run(tree, bin_dir, on_terminal, **env)
            shown = screen_lines(output)
            check(f"{what}: exit code {rc}, not {code}", rc == code, output)
            # The failed build shows the log's end (25 lines) and why.
            most = 30 if code else 5
            check(f"{what}: {len(shown)} lines on the screen, more than {most}", len(shown) <= most, output)
            for e in expected:
                check(f"{what}: no line says {e!r}", any(e in l for l in shown), output)
            check(f"{what}: the ledger started after a failed build", code == 0 or "the ledger started" not in output,
                  output)
            check(f"{what}: the first line does not say where the compiler's output goes",
                  bool(shown) and "build/run-build.log" in shown[0], output)
            try:
                with open(os.path.join(tree, "build", "run-build.log"), errors="replace") as f:
                    log = f.read()
            except FileNotFoundError:
                log = "(no build/run-build.log)"
            last = 900 if code else BUILD_LINES
            check(f"{what}: the log lacks the build's lines", f"[{last}/{BUILD_LINES}] Building" in log
                  and "[1/1400] Building" in log, log)
            # Only a failed build shows the log's end, its error with it.
            check(f"{what}: a compiler line reached the screen",
                  code != 0 or not any("Building CXX object" in l for l in shown), output)
            if on_terminal and code == 0:
                check(f"{what}: no progress reached the terminal", f"{BUILD_LINES}/{BUILD_LINES}" in output, output)
    if failures:
        print("\n".join(failures))
        return 1
    print(f"{len(cases)} runs of run.sh as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
