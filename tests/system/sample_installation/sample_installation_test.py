"""The samples of all services and the viewer form one installation, as the
setup program would have left it: one model name and identity, users who
can log in to the viewer with every right, devices whose names and
passwords the setup dialogs accept and that kdsim serves with the same
passwords, cameras that name existing device channels and whose control
types the viewer knows, recording and schedules aimed at those cameras.
Read from the sample files as scripts/run installs them.

usage: sample_installation_test.py TOP"""
import glob
import os
import re
import shlex
import sys
import unittest
import warnings
import xml.etree.ElementTree as ET

from tuvo_testing import main_job

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

TOP = sys.argv.pop(1)
MODEL = "Maral(Pivel)"
LOGIN_LIMIT = 8       # bytes of a user name or password at the viewer's login and the setup's dialogs
DEVICE_LIMIT = 8      # bytes of a device's user name and password in the setup's device dialogs
NAME_LIMIT = 32       # bytes of a device, recorder or alarm name
SET_ORDER = ["language", "systemName", "windowCount", "stillFolder", "aviFolder", "liveAutoSQInterval",
             "manualRecTime", "manualRecFramerate", "searchCount", "exportMaxTime", "imageSizeType",
             "beepEventPeriod", "beepEventFileName", "beepErrorPeriod", "beepErrorFileName"]
USER_FIELDS = ["name", "password", "winAuth", "authControl", "authPlay", "authRec", "authExport"]
SCHEDULE_FIELDS = ["targetNode", "actionType", "framerate", "startTime", "endTime", "termStart", "termEnd", "repeat"]


def load(path):
    with open(path, "rb") as f:
        data = f.read()
    if b"\r\n" not in data:
        raise AssertionError(f"{path}: the configuration files have CRLF line ends")
    text = data.decode("cp932")
    return ET.fromstring(re.sub(r"^<\?xml[^>]*\?>", "", text))


def sample_files(pattern):
    return sorted(glob.glob(os.path.join(TOP, "services/*/sample", pattern)) +
                  glob.glob(os.path.join(TOP, "viewer/sample", pattern)))


def one(pattern):
    found = sample_files(pattern)
    if len(found) != 1:
        raise AssertionError(f"{pattern}: {len(found)} sample files, one expected: {found}")
    return load(found[0])


def value(element, path, default=None):
    node = element.find(path)
    return default if node is None else node.get("value", "")


def size(text):
    return len(text.encode("utf-8"))


def device_units():
    """(service, unit element) of every device service's sample (its
    configuration's units or its installation settings')."""
    for path in sample_files("conf/tuvo.com.*_config.xml") + sample_files("setting/tuvo.com.*_setting.xml"):
        service = re.sub(r"_(config|setting)\.xml$", "", os.path.basename(path))
        for unit in load(path).findall("unitList/unit"):
            yield service, unit


def kdsim_units():
    """The key=value words of every unit line of the simulators' configurations."""
    for path in sample_files("*sim-*.conf"):
        with open(path) as f:
            for line in f:
                if line.strip() and not line.lstrip().startswith("#"):
                    yield path, dict(w.split("=", 1) for w in shlex.split(line))


def channel_nodes():
    """Channel node name -> kinds ("jpeg", "g711", "alarm", "serial") of every
    device channel (the kinds share the ids: alarm input 0 and video input 0)."""
    nodes = {}
    for service, unit in device_units():
        for kind in ("jpeg", "g711", "alarm", "serial"):
            for ch in unit.findall(f"{kind}ChList/ch"):
                nodes.setdefault(f"{service}[0]/unit[{value(unit, 'id')}]/ch[{value(ch, 'id')}]", set()).add(kind)
    return nodes


def cameras():
    return one("setting/tuvo.camera.maral_setting.xml").findall("cameraList/camera")


class SampleInstallation(unittest.TestCase):
    def test_one_identity_of_the_model_the_setup_serves(self):
        commons = sample_files("conf/tuvo_config.xml")
        self.assertTrue(commons)
        for path in commons:
            with self.subTest(file=path):
                self.assertEqual(value(load(path), "unit/modelName"), MODEL)
        with open(commons[0], "rb") as f:
            first = f.read()
        for path in commons[1:]:
            with open(path, "rb") as f:
                self.assertEqual(f.read(), first, f"{path} differs from {commons[0]}: scripts/run takes only one")
        discovery = one("setting/tuvo.discovery_setting.xml")
        self.assertEqual(value(discovery, "unit/modelName"), MODEL)
        name = value(discovery, "unit/name")
        self.assertTrue(0 < size(name) <= NAME_LIMIT and '"' not in name, name)
        self.assertRegex(value(discovery, "unit/groupNum"), r"^\d+$")
        self.assertEqual(value(discovery, "unit/cameraLimitMaral"), "16")
        self.assertEqual(value(discovery, "unit/cameraLimitSorn"), "64")
        segments = discovery.findall("segmentList/segment")
        self.assertTrue(segments)
        self.assertIsNotNone(discovery.find("_class/segment/ip"), "the export adds segments from the template")
        for segment in segments:
            for part in ("ip", "mask"):
                self.assertRegex(value(segment, part), r"^\d{1,3}(\.\d{1,3}){3}$")
        # The viewer shows the recorder's name as its title.
        viewer = one("conf/Maralviewer_config.xml")
        self.assertEqual(value(viewer, "set/systemName"), name)

    def test_the_system_password_is_a_salted_hash_of_the_documented_password(self):
        lines = []
        for path in sample_files("registry.txt"):
            with open(path) as f:
                lines += [l.split() for l in f if l.strip() and not l.startswith("#")]
        stored = [w[3] for w in lines if w[:3] == ["SOFTWARE\\Orvane\\Tuvo", "systemPassword", "string"]]
        self.assertEqual(len(stored), 1, lines)
        self.assertTrue(stored[0].startswith("$y$"), "a yescrypt hash, never the password")
        with open(os.path.join(TOP, "viewer/sample/hint.txt")) as f:
            password = re.search(r"System password.*: (\S+)", f.read()).group(1)
        self.assertLessEqual(size(password), LOGIN_LIMIT)
        self.assertEqual(crypt.crypt(password, stored[0]), stored[0])
        # No settings file carries a system password as text.
        for path in sample_files("*/tuvo.discovery_*.xml"):
            self.assertIsNone(load(path).find("users"), path)

    def test_users_log_in_with_every_right(self):
        users = one("conf/tuvo.user_config.xml").findall("userList/user")
        self.assertTrue(users)
        with open(os.path.join(TOP, "viewer/sample/hint.txt")) as f:
            hint = f.read()
        for user in users:
            name, password = value(user, "name"), value(user, "password")
            with self.subTest(user=name):
                # The viewer reads the entry's values by position.
                self.assertEqual([c.tag for c in user], USER_FIELDS)
                self.assertTrue(0 < size(name) <= LOGIN_LIMIT, name)
                # Stored as the setup stores it: a salted hash of the password
                # that scripts/run prints.
                self.assertRegex(password, r"^\$y\$", "a password in the clear")
                typed = [w for w in re.findall(r"[A-Za-z0-9]+", hint) if crypt.crypt(w, password) == password]
                self.assertTrue(typed, "scripts/run prints the login")
                self.assertTrue(0 < size(typed[0]) <= LOGIN_LIMIT, "the login takes 8 characters")
                self.assertEqual(value(user, "winAuth"), "false")
                for right in USER_FIELDS[3:]:
                    self.assertEqual(value(user, right), "true", right)
                self.assertIn(f"{name}", hint)

    def test_devices_have_names_and_passwords_the_setup_accepts_and_kdsim_serves(self):
        names = []
        served = {}
        for _, sim in kdsim_units():
            for port in ("http", "udp"):
                if port in sim:
                    served[(sim.get("addr", "127.0.0.1"), sim[port])] = sim
        for service, unit in device_units():
            name = value(unit, "name", "")
            with self.subTest(service=service, unit=value(unit, "id")):
                self.assertTrue(0 < size(name) <= NAME_LIMIT and '"' not in name, f"device name {name!r}")
                names.append(name)
                password = value(unit, "password", "")
                self.assertLessEqual(size(value(unit, "userName", "")), DEVICE_LIMIT)
                self.assertLessEqual(size(password), DEVICE_LIMIT, "the setup's device dialogs take 8")
                if service.startswith("tuvo.com.adam"):
                    continue
                port = value(unit, "httpPort") or value(unit, "jpegPort")
                sim = served.get((value(unit, "ip"), port))
                self.assertIsNotNone(sim, f"no kdsim unit on {value(unit, 'ip')}:{port}")
                self.assertEqual(sim.get("pass"), password, "kdsim takes the password the service sends")
                self.assertEqual(sim.get("id"), value(unit, "id"))
        self.assertEqual(len(names), len(set(names)), "device names are unique")

    def test_camera_names_are_the_ones_the_setup_writes_to_devices_and_the_registry(self):
        # The setup writes one camera name to the device's channel (its
        # pictures carry it) and to the camera registry; a single-channel
        # device's camera always takes the device's name.
        channel_names = {}
        for service, unit in device_units():
            channels = unit.findall("jpegChList/ch")
            for ch in channels:
                channel_names[f"{service}[0]/unit[{value(unit, 'id')}]/ch[{value(ch, 'id')}]"] = value(ch, "name")
            if service != "tuvo.com.kd-109" and len(channels) == 1:
                with self.subTest(service=service, unit=value(unit, "id")):
                    self.assertEqual(value(channels[0], "name"), value(unit, "name"))
        for camera in cameras():
            with self.subTest(camera=value(camera, "name")):
                self.assertEqual(channel_names.get(value(camera, "live/video/targetNode")), value(camera, "name"))

    def test_cameras_name_device_channels_and_the_viewer_knows_their_types(self):
        nodes = channel_nodes()
        viewer = one("conf/Maralviewer_config.xml")
        types = {value(t, "name"): t for t in viewer.findall("_cameraTypes/_cameraType")}
        names = [value(c, "name") for c in cameras()]
        self.assertEqual(len(names), len(set(names)), "camera names are unique")
        for camera in cameras():
            with self.subTest(camera=value(camera, "name")):
                self.assertTrue(0 < size(value(camera, "name")) <= NAME_LIMIT)
                self.assertIn("jpeg", nodes.get(value(camera, "live/video/targetNode"), ()))
                audio = value(camera, "live/audio/targetNode", "")
                if audio:
                    self.assertIn("g711", nodes.get(audio, ()))
                control = value(camera, "live/control/type", "")
                if value(camera, "live/control/targetNode", ""):
                    self.assertIn(control, types, "camera control needs the type's functions")
                elif control:
                    # An encoder's input without a PTZ camera: the type the setup's device list gives it.
                    self.assertEqual(control, "unknown")
        # Every camera model of the site has a type: the serial cameras of
        # the encoders and every camera kdsim plays (the encoder is none).
        models = {value(ch, "type") for _, u in device_units() for ch in u.findall("serialChList/ch")}
        models |= {sim["model"] for _, sim in kdsim_units() if sim.get("model", "KD-109") != "KD-109"}
        self.assertTrue(models)
        for model in sorted(models):
            with self.subTest(model=model):
                self.assertIn(model, types)
                functions = [c.tag for c in types[model] if c.get("type") == "bool" and c.get("value") == "true"]
                self.assertTrue(functions, "a type with no function leaves every button off")
        # Each type record is name, display text, then the flags.
        for name, entry in types.items():
            self.assertEqual([c.tag for c in entry][:2], ["name", "displayName"], name)

    def test_the_viewer_settings_hold_every_value_in_order(self):
        viewer = one("conf/Maralviewer_config.xml")
        self.assertEqual([c.tag for c in viewer.find("set")], SET_ORDER)
        self.assertIn(value(viewer, "set/language").upper(), ("JPN", "ENG", "ERP"))
        self.assertIn(value(viewer, "set/windowCount"), ("1", "4", "5", "9", "12", "16"))
        fps = [int(c.get("value")) for c in viewer.find("viewFPS")]
        self.assertEqual(len(fps), 9)
        self.assertTrue(all(0 < f <= 30 for f in fps), fps)

    def test_recording_and_schedules_aim_at_the_cameras(self):
        rec = one("conf/tuvo.rec_config.xml")
        self.assertEqual(value(rec, "recTopNode"), "tuvo.rec[0]")
        self.assertTrue(value(rec, "recDir"))
        self.assertEqual(value(one("conf/tuvo.play_config.xml"), "dataDir"), value(rec, "recDir"))
        video = {value(c, "live/video/targetNode"): c for c in cameras()}
        # A camera's sound is recorded from its audio and its loopback channel.
        audio = {value(c, f"live/{kind}/targetNode") for c in cameras() for kind in ("audio", "audioLoopback")} - {None, ""}
        for node in rec.findall("recNodeList/recNode"):
            target = value(node, "targetNode")
            with self.subTest(recNode=target):
                self.assertIn(target, set(video) | audio)
                camera = video.get(target)
                if camera is not None:
                    # The export writes the camera's recording values.
                    for mine, theirs in (("contRecFramerate", "contRecFramerate"), ("preRecPeriod", "preRecPeriod"),
                                         ("preRecFramerate", "preRecFramerate")):
                        self.assertEqual(value(node, mine), value(camera, "recording/" + theirs), mine)
        schedule = one("conf/tuvo.schedule_config.xml")
        template = schedule.find("_class/schedule")
        self.assertEqual(sorted(c.tag for c in template), sorted(SCHEDULE_FIELDS),
                         "the export writes into a copy of the template: a field it lacks is lost")
        for entry in schedule.findall("scheduleList/schedule"):
            with self.subTest(schedule=value(entry, "targetNode")):
                self.assertEqual(sorted(c.tag for c in entry), sorted(SCHEDULE_FIELDS))
                target = value(entry, "targetNode")
                self.assertTrue(target.startswith("tuvo.rec[0]/"))
                self.assertIn(target[len("tuvo.rec[0]/"):], set(video) | audio)
                self.assertRegex(value(entry, "startTime"), r"^\d\d:\d\d$")
                self.assertRegex(value(entry, "termStart"), r"^(-|\d\d/\d\d)$")

    def test_every_camera_has_a_recorder(self):
        # The setup's export writes a recording node for every camera; an
        # emergency recording of a camera without one is refused by tuvo.rec.
        recorded = {value(n, "targetNode") for n in one("conf/tuvo.rec_config.xml").findall("recNodeList/recNode")
                    if value(n, "dataType") == "jpeg"}
        for camera in cameras():
            with self.subTest(camera=value(camera, "name")):
                self.assertIn(value(camera, "live/video/targetNode"), recorded)

    def test_the_camera_registry_starts_after_the_services_it_opens_sessions_to(self):
        # Its alarm rules and camera controls connect at start; a refused
        # first connect is tried again only after the sessions' 10 s connect
        # time-out, and an alarm raised meanwhile reaches no rule.
        order = [words[0] for words in main_job.job_lines(main_job.jobs_table(TOP))]
        registry = order.index("tuvo.camera.maral")
        for job in order:
            if job.startswith("tuvo.com.") or job in ("tuvo.rec", "tuvo.eventlog.local"):
                with self.subTest(job=job):
                    self.assertLess(order.index(job), registry)

    def test_the_master_event_log_is_this_installations_own(self):
        # tuvo.camera.sorn takes the events it moves cameras on from
        # tuvo.eventlog.master; the one installation's event log ends its
        # chain, so its entry serves that name too (no job listens elsewhere).
        chain_end = one("conf/tuvo.eventlog.local_config.xml")
        self.assertEqual(value(chain_end, "eventlog/nextEventlogNode"), "")
        ports = {}
        for path in sample_files("conf/tuvo.discovery_config.xml"):
            for service in load(path).findall("serviceList/_service"):
                ports.setdefault(value(service, "name"), set()).add(value(service, "port"))
        self.assertEqual(ports.get("tuvo.eventlog.master"), ports["tuvo.eventlog.local"])

    def test_the_group_cache_holds_this_recorder_and_its_cameras(self):
        cache = one("setting/tuvo.camera.sorn_cache.xml")
        name = value(one("setting/tuvo.discovery_setting.xml"), "unit/name")
        self.assertEqual([value(m, "name") for m in cache.findall("maralList/maral")], [name])
        mine = [(value(c, "name"), value(c, "live/video/targetNode"), value(c, "live/control/type", ""))
                for c in cameras()]
        cached = [(value(c, "name"), value(c, "live/video/targetNode"), value(c, "live/control/type", ""))
                  for c in cache.findall("cameraList/camera")]
        self.assertEqual(cached, mine)
        for camera in cache.findall("cameraList/camera"):
            self.assertEqual(value(camera, "maral/name"), name)
        for entry in cache.findall("map/mapCameraList/mapCamera"):
            self.assertEqual(value(entry, "maralName"), name)
            self.assertIn((value(entry, "cameraName"), value(entry, "targetNode")), [m[:2] for m in mine])

    def test_alarms_name_device_inputs_and_events_name_alarms_and_cameras(self):
        registry = one("setting/tuvo.camera.maral_setting.xml")
        nodes = channel_nodes()
        alarms = [value(a, "name") for a in registry.findall("alarmList/alarm")]
        self.assertEqual(len(alarms), len(set(alarms)))
        for alarm in registry.findall("alarmList/alarm"):
            with self.subTest(alarm=value(alarm, "name")):
                self.assertTrue(0 < size(value(alarm, "name")) <= NAME_LIMIT)
                self.assertIn("alarm", nodes.get(value(alarm, "targetNode"), ()))
        # The I/O modules' inputs take their names from their own service's
        # settings; the registry lists them under the same names, as the
        # setup's export writes them (an unnamed input cannot be told apart
        # in the setup's alarm lists).
        by_node = {value(a, "targetNode"): value(a, "name") for a in registry.findall("alarmList/alarm")}
        for service, unit in device_units():
            if service != "tuvo.com.adam-6050":
                continue
            for ch in unit.findall("alarmChList/ch"):
                node = f"{service}[0]/unit[{value(unit, 'id')}]/ch[{value(ch, 'id')}]"
                with self.subTest(input=node):
                    self.assertTrue(0 < size(value(ch, "name", "")) <= NAME_LIMIT)
                    self.assertEqual(by_node.get(node), value(ch, "name"))
        names = {value(c, "name") for c in cameras()} | {""}
        for event in registry.findall("alarmEventList/alarmEvent"):
            self.assertIn(value(event, "alarmName"), alarms)
            self.assertIn(value(event, "cameraName"), names)

    def test_every_file_holds_the_templates_its_lists_grow_from(self):
        """A list grows only from its class's template (_class): a program
        folder file is laid over the common file alone, a setting over its
        service's file too, so each must find its lists' templates there;
        the discovery files of all samples carry one and the same templates,
        so that whichever of them a service reads, or comes first in a
        merge, its service list reads whole."""
        def templates(root):
            return {c.tag: ET.tostring(c) for t in root.findall("_class") for c in t}

        def lists(root):
            return {e.get("class") for e in root.iter() if e.get("type") == "list" and e.get("class")}
        common = {}
        for path in sample_files("conf/tuvo_config.xml"):
            common.update(templates(load(path)))
        for path in sample_files("conf/*.xml") + sample_files("setting/*.xml"):
            root = load(path)
            have = set(common) | set(templates(root))
            if os.path.basename(os.path.dirname(path)) == "setting":
                name = re.sub(r"_(setting|cache)\.xml$", "_config.xml", os.path.basename(path))
                own = os.path.join(os.path.dirname(os.path.dirname(path)), "conf", name)
                if os.path.exists(own):
                    have |= set(templates(load(own)))
            with self.subTest(path=os.path.relpath(path, TOP)):
                self.assertEqual(lists(root) - have, set(), "lists without a template read empty")
        discovery = {os.path.relpath(p, TOP): templates(load(p)) for p in sample_files("conf/tuvo.discovery_config.xml")}
        first = next(iter(discovery.values()))
        for path, found in discovery.items():
            with self.subTest(path=path):
                self.assertEqual(found, first, "the discovery samples' templates differ")


if __name__ == "__main__":
    unittest.main()
