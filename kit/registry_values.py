"""A registry value as app.ini declares it, and its line in a .reg file that reg import writes
exactly as declared.

    name=text                    a string (REG_SZ), every character as written, " included
    name=sz:text                 the same, for a string that begins with a type's prefix
    name=dword:0000000a          a DWORD: eight hex digits, as .reg files write it
    name=expand:%SystemRoot%\\x   an expandable string (REG_EXPAND_SZ), as written
    name=multi:"a","b \\"c\\""    a multi-string (REG_MULTI_SZ): each item in double quotes,
                                 items separated by commas; inside an item \\\\ is a backslash
                                 and \\" a double quote, as in a .reg file's strings

The prefixes ignore letter case. A value that reg import could not write exactly as declared
is refused: parsed() says why.
"""

import re

STRING, DWORD, EXPAND, MULTI = "sz", "dword", "expand", "multi"
PREFIXES = (STRING, DWORD, EXPAND, MULTI)
_PREFIX = re.compile(r"(sz|dword|expand|multi):", re.IGNORECASE)
# What a .reg file writes for data of other types: taken for a string, it would reach the
# registry as this text, never as the data meant.
_REG_TYPED = re.compile(r"hex(\([0-9a-fA-F]+\))?:", re.IGNORECASE)
_DWORD = re.compile(r"[0-9a-fA-F]{8}")
_ITEM = re.compile(r'\s*"((?:[^"\\]|\\.)*)"\s*(,|$)')


class Value:
    """A typed value: kind is one of PREFIXES; data is the text (a string, an expandable
    string), the list of items (a multi-string) or the number (a DWORD)."""

    def __init__(self, kind, data):
        self.kind = kind
        self.data = data

    def __eq__(self, other):
        return isinstance(other, Value) and (self.kind, self.data) == (other.kind, other.data)

    def __repr__(self):
        return f"Value({self.kind!r}, {self.data!r})"

    def substituted(self, replace):
        """The value with replace applied to each text; a DWORD holds none."""
        if self.kind == DWORD:
            return self
        if self.kind == MULTI:
            return Value(MULTI, [replace(item) for item in self.data])
        return Value(self.kind, replace(self.data))


def parsed(text):
    """(Value, None) for a declared value's text, or (None, why it cannot be written exactly)."""
    prefix = _PREFIX.match(text)
    if not prefix:
        if _REG_TYPED.match(text):
            return None, ("is written as a .reg file writes data, which app.ini would take for a "
                          "string; declare the type: dword:, expand: or multi: (sz: for a "
                          "string that begins so)")
        return Value(STRING, text), None
    kind, rest = prefix.group(1).lower(), text[prefix.end():]
    if kind == STRING:
        return Value(STRING, rest), None
    if kind == EXPAND:
        return Value(EXPAND, rest), None
    if kind == DWORD:
        if not _DWORD.fullmatch(rest):
            return None, (f"dword:{rest} is no DWORD: write eight hex digits, as .reg files do "
                          "(dword:0000000a for 10)")
        return Value(DWORD, int(rest, 16)), None
    return _multi(rest)


def _multi(rest):
    items, at = [], 0
    while at < len(rest):
        match = _ITEM.match(rest, at)
        if not match or (match.group(2) == "," and match.end() == len(rest)):
            return None, ('multi: takes items in double quotes separated by commas, such as '
                          'multi:"first","second"')
        raw = match.group(1)
        if re.search(r'\\[^\\"]', raw.replace("\\\\", "")):
            return None, ('an item of multi: holds a backslash before another character than \\ '
                          'or "; write a backslash as \\\\, as in a .reg file')
        item = re.sub(r'\\(.)', r"\1", raw)
        if not item:
            return None, ("an item of multi: is empty, which would end the list there; leave "
                          "it out")
        items.append(item)
        at = match.end()
    return Value(MULTI, items), None


def reg_text(text):
    """A text as a .reg file writes a string: in double quotes, \\ and " escaped."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _hex(data):
    return ",".join(f"{byte:02x}" for byte in data)


def reg_data(value):
    """The data side of a value's line in a .reg file (Windows Registry Editor Version 5.00,
    whose hex(2) and hex(7) data are UTF-16LE)."""
    if value.kind == STRING:
        return reg_text(value.data)
    if value.kind == DWORD:
        return f"dword:{value.data:08x}"
    if value.kind == EXPAND:
        return "hex(2):" + _hex((value.data + "\0").encode("utf-16-le"))
    return "hex(7):" + _hex("".join(item + "\0" for item in value.data).encode("utf-16-le") +
                            "\0".encode("utf-16-le"))
