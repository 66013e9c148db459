#!/usr/bin/env python3
"""Types keys into an interactive bash or zsh on a terminal and prints the
line that the line editor holds afterwards: what a user sees after pressing
TAB.

usage: shell_line.py bash|zsh COMPLETION_FILE DIR KEYS...
  Runs the shell in DIR, without any start-up file, with COMPLETION_FILE
  loaded (bash: sourced; zsh: its folder first on fpath, then compinit);
  for each KEYS argument types it (TAB completes; in bash \\C-xi inserts
  every completion), then prints the line on one line of output.  Exits 1
  after 10 s without an answer.
"""
import os
import pty
import select
import sys
import time

shell, completion, folder, *typed = sys.argv[1:]
argv = {"bash": ["bash", "--norc", "--noprofile", "-i"], "zsh": ["zsh", "-f", "-i"]}[shell]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    # No history file: it would land in the folder, among the files completed.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb",
           "HOME": folder, "INPUTRC": "/dev/null", "PS1": "$ ", "HISTFILE": ""}
    os.execvpe(shell, argv, env)

def send(text):
    os.write(fd, text.encode())

seen = b""
def wait_for(marker):
    global seen
    deadline = time.monotonic() + 10
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.exit(f"shell_line.py: no {marker!r} after 10 s; got {seen[-300:]!r}")
        try:
            seen += os.read(fd, 4096)
        except OSError:
            sys.exit(f"shell_line.py: {shell} ended; got {seen[-300:]!r}")
    head, _, seen = seen.partition(marker)
    return head

# The line is printed between two markers by a key (C-x p) bound to a shell
# command; octal escapes keep the markers out of the echo of what is typed.
if shell == "bash":
    send(f". '{completion}'; bind '\"\\C-xi\": insert-completions'; "
         r"""bind -x '"\C-xp": printf "\100\100[%s]\100\100\n" "$READLINE_LINE"'; """)
else:
    send(f"fpath=('{os.path.dirname(completion)}' $fpath); autoload -Uz compinit; "
         "compinit -u -D; "
         r"""show() { printf '\n\100\100[%s]\100\100\n' "$BUFFER"; }; """
         "zle -N show; bindkey '^Xp' show; ")
send(r"""printf '\122EADY\n'""" "\n")
wait_for(b"READY\r\n")
for keys in typed:
    send(keys + "\x18p")
    wait_for(b"@@[")
    print(wait_for(b"]@@").decode(errors="replace"))
    send("\x15")  # erase the line
send("exit\n")
os.waitpid(pid, 0)
