#!/usr/bin/env python3
"""Types keys into an interactive shell on a terminal and prints the line that
the shell's line editor holds afterwards: what a user sees after pressing TAB.

usage: shell_line.py bash|zsh|fish COMPLETION_FILE DIR [--screen REGEX] KEYS...
  bash: runs "bash --norc -i" with COMPLETION_FILE sourced.
  zsh: runs "zsh -f -i" with COMPLETION_FILE's folder first on fpath, then
    compinit.
  fish: runs "fish -i" with COMPLETION_FILE found where packages install it
    (XDG_DATA_DIRS), and a stand-in vorn-log-fmt on PATH, since fish loads
    completions only for commands that exist.
  In DIR, which is also HOME; for each KEYS argument types it (TAB
  completes; in bash \\C-xi inserts every completion), then prints the line
  on one line of output.  "--screen REGEX" before a KEYS argument first waits
  until the terminal shows REGEX (escape sequences removed): fish's list of
  completions, for example.  Every wait gives up after 30 s, with status 1.
"""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios
import time

TIMEOUT = 30
shell, completion, folder, *typed = sys.argv[1:]
completion = os.path.abspath(completion)
env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder}
if shell == "bash":
    argv = ["bash", "--norc", "--noprofile", "-i"]
    # No history file: it would land in the folder, among the files completed.
    env.update(TERM="dumb", INPUTRC="/dev/null", PS1="$ ", HISTFILE="")
    # The line is printed between two markers by a key bound to a shell
    # command; octal escapes keep the markers out of the echo of what is
    # typed.
    setup = (f". '{completion}'; bind '\"\\C-xi\": insert-completions'; "
             r"""bind -x '"\C-xp": printf "\100\100[%s]\100\100\n" "$READLINE_LINE"'; """
             r"""printf '\122EADY\n'""")
elif shell == "zsh":
    argv = ["zsh", "-f", "-i"]
    env.update(TERM="dumb", PS1="$ ", HISTFILE="")
    setup = (f"fpath=('{os.path.dirname(completion)}' $fpath); autoload -Uz compinit; "
             "compinit -u -D; "
             r"""show() { printf '\n\100\100[%s]\100\100\n' "$BUFFER"; }; """
             "zle -N show; bindkey '^Xp' show; "
             r"""printf '\122EADY\n'""")
elif shell == "fish":
    # fish draws its list of completions only on a terminal that can move
    # the cursor.
    argv = ["fish", "--private", "-i"]
    share = os.path.join(folder, ".shell-line/share")
    bindir = os.path.join(folder, ".shell-line/bin")
    os.makedirs(os.path.join(share, "fish/vendor_completions.d"), exist_ok=True)
    os.makedirs(bindir, exist_ok=True)
    os.symlink(completion, os.path.join(share, "fish/vendor_completions.d/vorn-log-fmt.fish"))
    with open(os.path.join(bindir, "vorn-log-fmt"), "w") as stand_in:
        stand_in.write("#!/bin/sh\n")
    os.chmod(os.path.join(bindir, "vorn-log-fmt"), 0o755)
    env.update(TERM="xterm", XDG_DATA_DIRS=share, PATH=bindir + ":" + env["PATH"])
    setup = (r"""bind \cxp 'printf "\x40\x40[%s]\x40\x40\n" (commandline)'; """
             r"""printf '\x52EADY\n'""")
else:
    sys.exit(f"shell_line.py: unknown shell {shell}")

pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    os.execvpe(argv[0], argv, env)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

def send(text):
    os.write(fd, text.encode())

ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07]*\x07|[()][0-9A-Za-z])")
seen = b""
def wait_for(find, what):
    """Reads until find(what was read) gives the span of a match; returns what
    came before it and keeps what follows."""
    global seen
    deadline = time.monotonic() + TIMEOUT
    while (span := find(seen)) is None:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit(f"shell_line.py: no {what} after {TIMEOUT} s; got {seen[-300:]!r}")
        try:
            seen += os.read(fd, 4096)
        except OSError:
            sys.exit(f"shell_line.py: {shell} ended; got {seen[-300:]!r}")
    head, seen = seen[:span[0]], seen[span[1]:]
    return head

def literal(text):
    def find(data):
        at = data.find(text)
        return (at, at + len(text)) if at >= 0 else None
    return find

def on_screen(pattern):
    def find(data):
        return (len(data), len(data)) if pattern.search(ESCAPES.sub(b"", data)) else None
    return find

send(setup + "\n")
wait_for(literal(b"READY\r\n"), "prompt")
screen = None
while typed:
    keys = typed.pop(0)
    if keys == "--screen":
        screen = re.compile(typed.pop(0).encode())
        continue
    send(keys)
    if screen:
        wait_for(on_screen(screen), f"screen matching {screen.pattern!r}")
        screen = None
    send("\x18p")
    wait_for(literal(b"@@["), "line")
    print(wait_for(literal(b"]@@"), "end of line").decode(errors="replace"))
    send("\x15")  # erase the line
send("\x15exit\n")
os.waitpid(pid, 0)
