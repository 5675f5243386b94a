"""A viewer configuration, English texts and a login written into the test's
own root for as long as the main job's sample installation ships none
(viewer/sample/). With the shipped sample present nothing here is used."""
import os

LOGIN = ("e2e", "2580")   # digits only: the on-screen keypad can enter them

VIEWER = """<?xml version="1.0" encoding="Shift_JIS"?>
<values>
\t<set>
\t\t<language value="ENG"/>
\t\t<systemName value="Tuvo desktop day"/>
\t\t<windowCount type="long" value="4"/>
\t\t<stillFolder value="@DATA@/still"/>
\t\t<aviFolder value="@DATA@/avi"/>
\t\t<liveAutoSQInterval type="long" value="10"/>
\t\t<manualRecTime type="long" value="30"/>
\t\t<manualRecFramerate type="long" value="5"/>
\t\t<searchCount type="long" value="100"/>
\t\t<exportMaxTime type="long" value="300"/>
\t\t<imageSizeType type="long" value="0"/>
\t\t<beepEventPeriod type="long" value="0"/>
\t\t<beepEventFileName value=""/>
\t\t<beepErrorPeriod type="long" value="0"/>
\t\t<beepErrorFileName value=""/>
\t</set>
\t<viewFPS>
\t\t<fps1 type="long" value="30"/><fps4 type="long" value="30"/><fps9 type="long" value="7"/>
\t\t<fps16 type="long" value="3"/><fps5 type="long" value="2"/><fps12 type="long" value="2"/>
\t\t<fpsSmall type="long" value="1"/><fpsPlay type="long" value="20"/><fpsLarge type="long" value="15"/>
\t</viewFPS>
</values>
"""

TEXTS = """<?xml version="1.0" encoding="Shift_JIS"?>
<values>
\t<string><viewer><app><operate><password><check value="The user name or the password is wrong."/></password>
\t</operate></app></viewer></string>
</values>
"""

USERS = """<?xml version="1.0" encoding="Shift_JIS"?>
<values>
\t<_class>
\t\t<user type="long" value="0">
\t\t\t<name value=""/><password value=""/><winAuth type="bool" value="false"/>
\t\t\t<authControl type="bool" value="false"/><authPlay type="bool" value="false"/>
\t\t\t<authRec type="bool" value="false"/><authExport type="bool" value="false"/>
\t\t</user>
\t</_class>
\t<userList type="list" class="user">
\t\t<user><name value="@NAME@"/><password value="@PASSWORD@"/><winAuth type="bool" value="false"/>
\t\t\t<authControl type="bool" value="true"/><authPlay type="bool" value="true"/>
\t\t\t<authRec type="bool" value="true"/><authExport type="bool" value="true"/></user>
\t</userList>
</values>
"""


def shipped(top):
    return os.path.isdir(os.path.join(top, "viewer/sample"))


def write(tree):
    """Writes the stand-in below tree (the test's TUVO_ROOT) before the main
    job starts: the runner keeps a file that is there."""
    conf = os.path.join(tree, "opt/tuvo/conf")
    data = os.path.join(tree, "var/opt/tuvo")
    os.makedirs(conf, exist_ok=True)
    for folder in ("still", "avi"):
        os.makedirs(os.path.join(data, folder), exist_ok=True)
    files = {"Maralviewer_config.xml": VIEWER.replace("@DATA@", data),
             "localized.EG_config.xml": TEXTS, "localized.JP_config.xml": TEXTS,
             "tuvo.user_config.xml": USERS.replace("@NAME@", LOGIN[0]).replace("@PASSWORD@", LOGIN[1])}
    for name, text in files.items():
        with open(os.path.join(conf, name), "w", encoding="shift_jis", newline="\r\n") as f:
            f.write(text)
        os.chmod(os.path.join(conf, name), 0o600)
