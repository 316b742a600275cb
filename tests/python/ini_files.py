"""Reading and editing the INI files a GET writes, for the tests."""
import re
from pathlib import Path


def ini_value(path, key):
    """The value of the first line key=VALUE of the file."""
    for line in Path(path).read_text().splitlines():
        if line.startswith(key + "="):
            return line[len(key) + 1:]
    raise KeyError(key)


def with_value(source, target, key, value):
    """Writes source to target with the first value of key replaced."""
    text = Path(source).read_text()
    edited, count = re.subn(r"(?m)^%s=.*$" % re.escape(key), "%s=%s" % (key, value), text, count=1)
    assert count == 1, key
    Path(target).write_text(edited)
