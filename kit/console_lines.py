"""The forms of the programs' console lines that vary from run to run, for the tools that read
that output: the end-to-end scenarios and the package checker."""

import re

# A time-stamped line begins with a short date (three fields with one separator), then, unless it
# is midnight, a blank and the time, with a day-half designator before or after it when the locale
# has one; " - " and the text follow.
STAMP = (rb"\d{1,4}([/.-])\d{1,2}\1\d{1,4}"
         rb"(?: (?:[^ \r\n\d][^ \r\n]* )?\d{1,2}[:.]\d{2}[:.]\d{2}(?: [^ \r\n\d-][^ \r\n]*)?)?")

# The first line of a last-chance report; the code address differs between builds.
REPORT_START = rb"Exception [^ \r\n]+ in module [^ \r\n]+ at [0-9A-F]{8}\."


def without_stamp(line):
    """A console line (bytes) without its time stamp and the " - " after it, if it has one."""
    return re.sub(rb"^" + STAMP + rb" - ", b"", line)
