"""The scripted scenario against a two-unit simulator (the second unit must
stay untouched by the first's traffic)."""
import sys
import unittest

import kdsim
import kdsim_scenario


class Scenario(unittest.TestCase):
    def test_scenario_on_a_kd109(self):
        with kdsim.Simulator(["model=KD-109 serial1=KP-205", "model=KD-109"]) as sim:
            result = kdsim_scenario.run(sim, 0, seconds=5)
            self.assertEqual(result["model"], "KD-109")
            self.assertEqual(sim.state(0)["serial1.pan"], "12345")
            other = sim.counters(1)
            self.assertEqual(other["requests"], 0)
            self.assertEqual(other["pictures"], 0)

    def test_probe_reports_the_e_model_after_a_model_change(self):
        with kdsim.Simulator(["model=KD-109"]) as sim:
            sim.command("model 0 KD-109(E)")
            self.assertEqual(kdsim_scenario.step_probe(sim.units[0]), "KD-109(E)")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
