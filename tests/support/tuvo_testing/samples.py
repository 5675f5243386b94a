"""A sample's configuration copied for a test with its ports rewritten.

The samples (services/*/sample) listen on the fixed ports of the main job
(27000-27999); a test gives each program a port of its own and rewrites
every `value="PORT"` in one pass, so that a port already rewritten is never
taken for a sample port again. Configuration files are Shift_JIS."""
import pathlib
import re


def sample_units(path):
    """The units of a kdsim-units.conf: one {key: value} per line."""
    units = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                units.append(dict(word.split("=", 1) for word in line.split()))
    return units


def listed_port(text, name):
    """The port a service list (tuvo.discovery_config.xml) gives `name`."""
    found = re.search(r'<name value="%s"/>.*?<port type="long" value="(\d+)"/>' % re.escape(name), text, re.S)
    return int(found.group(1))


def rewrite(text, ports, texts=None):
    """`text` with each value="N" whose N is a key of `ports` given that
    port instead (one pass), then each key of `texts` replaced by its value."""
    ports = {str(k): str(v) for k, v in ports.items()}
    text = re.sub(r'value="(\d+)"', lambda m: 'value="%s"' % ports.get(m.group(1), m.group(1)), text)
    for old, new in (texts or {}).items():
        text = text.replace(old, new)
    return text


def copy_conf(source, target, ports, texts=None, pattern="*.xml"):
    """Every file of the sample folder `source` matching `pattern` into the
    folder `target`, rewritten (see rewrite); a later source folder's file
    of the same name wins when called again."""
    target = pathlib.Path(target)
    target.mkdir(parents=True, exist_ok=True)
    for path in sorted(pathlib.Path(source).glob(pattern)):
        text = rewrite(path.read_bytes().decode("cp932"), ports, texts)
        (target / path.name).write_bytes(text.encode("cp932"))
