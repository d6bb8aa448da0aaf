"""The native qdbtool, as every end-to-end suite runs it: the script a test
starts names it once (`use`), and every run goes through `run`."""
import os
import subprocess

PATH = None  # the qdbtool the test was given


def use(path):
    global PATH
    PATH = os.path.abspath(path)


def run(*args, text=True, check=False, **options):
    """qdbtool with `args`, no terminal on its stdin: the finished process,
    its output captured and read as UTF-8 (text=False: as bytes). `options`
    go to subprocess.run and may send the output elsewhere. With `check`,
    any exit but 0 fails the test and shows what qdbtool said."""
    options = {"stdin": subprocess.DEVNULL, "stdout": subprocess.PIPE, "stderr": subprocess.PIPE,
               **options}
    proc = subprocess.run([PATH, *args], encoding="utf-8" if text else None, **options)
    if check and proc.returncode != 0:
        raise AssertionError(f"qdbtool {args}: exit {proc.returncode}\n{proc.stdout}\n{proc.stderr}")
    return proc
