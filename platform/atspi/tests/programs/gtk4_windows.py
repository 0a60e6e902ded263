#!/usr/bin/env python3
"""Two GTK 4 windows, each with a focused text entry, driven on standard input (toolkit_windows.py)."""

import sys

from toolkit_windows import main

if __name__ == "__main__":
    sys.exit(main("4.0"))
