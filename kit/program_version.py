"""The version of both programs: the project's version in CMakeLists.txt, the one place where a
release raises it, which the build writes into both version resources."""

import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def program_version():
    """The four-part version, such as "1.1.0.0"."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"^project\(\s*\S+\s+VERSION\s+(\d+\.\d+\.\d+\.\d+)\b", f.read(),
                          re.MULTILINE)
    if match is None:
        raise RuntimeError("CMakeLists.txt gives no four-part project VERSION")
    return match.group(1)
