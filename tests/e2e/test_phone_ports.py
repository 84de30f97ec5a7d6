"""The phone server's port when others are taken, as `kroa --call stare` shows it."""
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from phone_client import discover  # noqa: E402
from phone_e2e import TCP_PORTS, RunningKroa  # noqa: E402


def hold(ports):
    held = []
    for port in ports:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("0.0.0.0", port))
        s.listen(1)
        held.append(s)
    return held


class PortChoice(unittest.TestCase):
    def run_with_held(self, ports, **env):
        kroa = RunningKroa(default_ports=True, **env)
        held = hold(ports)
        try:
            kroa.start()
            return kroa.server(), discover(timeout=5.0)
        finally:
            kroa.close()
            for s in held:
                s.close()

    def test_next_port_when_the_first_is_taken(self):
        server, found = self.run_with_held([47881])
        self.assertEqual((server["port"], server["ruleaza"], server["eroare"]), (47882, True, ""))
        self.assertEqual(found["port"], 47882)

    def test_all_ports_taken_shows_the_error_in_the_users_language(self):
        cases = [("de", "Kein Port f\u00fcr den Empfang verf\u00fcgbar. (47881-47890)"),
                 ("en", "Cannot open any port for receiving. (47881-47890)")]
        for language, text in cases:
            with self.subTest(language=language):
                server, found = self.run_with_held(TCP_PORTS, LANGUAGE=language)
                self.assertEqual((server["ruleaza"], server["eroare"]), (False, text))
                self.assertIsNone(found)


if __name__ == "__main__":
    unittest.main()
