"""Ctrl-C during a firmware update of RynUsr.cs, pressed on a terminal: the
test program's child mode (RynUsrTests.exe ... IMAGE --ctrl-c-update) runs a
base update under a pseudo-terminal, and 0.3 s after the update began
(the child's "ready" at its first progress report) the terminal gets ^C. The
wrapper must hold it (Console.CancelKeyPress), say once that the update
finishes first, and throw RynInterruptedException after step 8 with the
device written and its handle carried forward. Mono raises CancelKeyPress
only for a program in a terminal, hence the pseudo-terminal.

    ctrl_c.py MONO TESTS_EXE HEADER SCRATCH RYN
"""
import os
import pty
import select
import subprocess
import sys
import time


def main(mono, tests, header, scratch, ryn):
    os.makedirs(scratch, exist_ok=True)
    image = os.path.join(scratch, "ctrl-c.bin")
    subprocess.run([ryn, "image", "build", "--format", "base", "-o", image], check=True, capture_output=True)
    os.environ["TERM"] = "xterm"  # Mono's console driver handles ^C for a terminal it knows
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(mono, [mono, tests, header, scratch, image, "--ctrl-c-update"])
    output = b""

    def read(until, seconds):
        nonlocal output
        end = time.time() + seconds
        while time.time() < end and until not in output:
            ready, _, _ = select.select([terminal], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(terminal, 4096)
            except OSError:  # the child has closed the terminal
                return
            if not data:
                return
            output += data
            if b"\x1b[6n" in data:  # the console driver asks where the cursor is
                os.write(terminal, b"\x1b[1;1R")

    read(b"ready", 60)
    time.sleep(0.3)
    os.write(terminal, b"\x03")
    read(b"\x00never", 60)
    _, status = os.waitpid(pid, 0)
    text = output.decode("utf-8", "replace")
    print(text)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("the child ended with status %d" % status)
    if "interrupted after step 8, written True, handle carried True" not in text:
        sys.exit("the update was not run to its end before the interrupt was thrown")
    if text.count("the firmware update finishes first") != 1:
        sys.exit("the note that the update finishes first was not given once")


if __name__ == "__main__":
    main(*sys.argv[1:])
