"""Prints the folder, relative to the prefix given as the argument, in which
this interpreter finds modules installed below that prefix.

That is the first folder of its module search path (without PYTHONPATH and
the user's folders) that lies below the prefix in a lib* folder, such as
lib/python3.11/dist-packages for Debian's python3 and /usr/local, or
lib/python3.11/site-packages for a virtual environment's own prefix.  For a
prefix it does not search, the folder its installation scheme would use
there, and "unsearched" on a second line.
"""

import os
import sys
import sysconfig


def below(prefix, path):
    relative = os.path.relpath(os.path.normpath(path), prefix)
    first = relative.split(os.sep)[0]
    return relative if first.startswith("lib") else None


def main():
    prefix = os.path.normpath(os.path.abspath(sys.argv[1]))
    for path in sys.path:
        if path and os.path.basename(path) in ("dist-packages", "site-packages"):
            relative = below(prefix, path)
            if relative:
                print(relative)
                return
    scheme = "posix_prefix" if os.name == "posix" else "nt"
    path = sysconfig.get_path("purelib", scheme, vars={"base": prefix, "platbase": prefix})
    print(below(prefix, path) or "lib/python3/site-packages")
    print("unsearched")


main()
