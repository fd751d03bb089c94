#!/usr/bin/env python3
"""Prints why the tests of a ctest run were skipped, one line per reason.

    scripts/skip_summary.py JUNIT.xml

The report is the one `ctest --output-junit` writes.  A GoogleTest skip
prints "FILE:LINE: Skipped", its message, then "[  SKIPPED ]"; the message is
the reason.  Tests that ctest did not run at all (a missing program, a
failed dependency) count under ctest's own reason.
"""

import collections
import sys
import xml.etree.ElementTree as ET


def skip_reason(output):
    """The message between a "Skipped" line and the next "[  SKIPPED ]"."""
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for text in lines[at + 1 :]:
                if text.startswith("[  SKIPPED ]"):
                    break
                message.append(text.strip())
            return " ".join(m for m in message if m) or "(no reason given)"
    return None


def summarise(path):
    """The number of tests in the report, and the count of each skip reason."""
    suite = ET.parse(path).getroot()
    reasons = collections.Counter()
    total = 0
    for case in suite.iter("testcase"):
        total += 1
        skipped = case.find("skipped")
        if skipped is None and case.get("status") not in ("notrun", "disabled"):
            continue
        reason = skip_reason(case.findtext("system-out") or "")
        if reason is None:
            message = skipped.get("message", "") if skipped is not None else ""
            reason = "not run by ctest: " + (message or case.get("status"))
        reasons[reason] += 1
    return total, reasons


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    total, reasons = summarise(argv[1])
    skipped = sum(reasons.values())
    print(f"skipped: {skipped} of {total} tests" + (":" if skipped else ""))
    for reason, count in sorted(reasons.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {count:5d}  {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
