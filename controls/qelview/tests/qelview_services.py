"""The services QelView's live and playback checks run against, all from
their sample configurations: kdsim, tuvo.com.kd-109, tuvo.rec recording into
a folder of its own and tuvo.play serving that folder. Used by
live_and_play_test.py and by the benchmark's driver."""
import os
import shutil
import tempfile

from tuvo_testing import rec_support as rs

PLAY = rs.BUILD / "services/play/tuvo.play"
CAMERAS = [f"tuvo.com.kd-109[0]/unit[1]/ch[{n}]" for n in range(4)]


def built():
    return PLAY.exists() and rs.REC.exists() and rs.DEVICE.exists()


class Services:
    """Started on construction (recordings waited for); stop() ends them."""

    def __init__(self, prefix, recordings=3):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.services = []
        self.kdsim = None
        try:
            rec_dir = os.path.join(self.root, "recordings")
            self.kdsim = rs.Kdsim(self.root, "pw-qelview", traffic=True)
            self.traffic = str(self.kdsim.traffic)
            self.device_port, rec_port, self.play_port = rs.free_port(), rs.free_port(), rs.free_port()
            rs.install_configuration(self.root, self.kdsim, self.device_port, rec_port, rec_dir)
            rs.install_play_configuration(self.root, self.play_port, rec_dir)
            for program, name in ((rs.DEVICE, "device"), (rs.REC, "rec"), (PLAY, "play")):
                service = rs.Service(program, self.root, name)
                self.services.append(service)
                if not service.ready():
                    raise AssertionError(f"{name} did not start")
            rs.wait_for(f"{recordings} recording files", lambda: len(rs.ssa_files(rec_dir)) >= recordings,
                        timeout=90)
            # A whole file: the recorder has written later ones.
            self.start = os.path.basename(rs.ssa_files(rec_dir)[1])[:17]
        except BaseException:
            self.stop()
            raise

    def env(self):
        """What the control's programs are told of the services."""
        return {"TUVO_ROOT": os.path.join(self.root, "viewer"), "TUVO_QELVIEW_DEVICE_PORT": str(self.device_port),
                "TUVO_QELVIEW_LIVE_NODES": ",".join(CAMERAS), "TUVO_QELVIEW_PLAY_PORT": str(self.play_port),
                "TUVO_QELVIEW_KDSIM_LOG": self.traffic}

    def stop(self):
        """The services' exit codes."""
        codes = [service.stop() for service in reversed(self.services)]
        self.services = []
        if self.kdsim:
            self.kdsim.stop()
            self.kdsim = None
        shutil.rmtree(self.root, ignore_errors=True)
        return codes
