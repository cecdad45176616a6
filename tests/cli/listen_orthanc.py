#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""snrmap listen with a real PACS in the loop: Debian's orthanc, started on
free loopback ports with its own storage, sends a QA series to the node
through its REST API and takes the maps the node forwards.

Usage: listen_orthanc.py SNRMAP SAMPLE_DATA"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from listen_support import (Node, free_port, make_certificates, result_folders, sample_files, wait_for,  # noqa: E402
                             write_series)

SNRMAP, SAMPLE = sys.argv[1], sys.argv[2]  # sys.argv[3]: the test shim, unused here
ORTHANC = "/usr/sbin/Orthanc"


@unittest.skipUnless(os.access(ORTHANC, os.X_OK), "orthanc is not installed")
class WithOrthanc(unittest.TestCase):
    tls = False  # both ways over DICOM TLS, each end's certificate signed by one CA

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="snrmap-orthanc-")
        work = self.temp.name
        rules = os.path.join(work, "rules.csv")
        with open(rules, "w") as f:
            f.write("rule,match,method,pi,r,outputs\nweekly,QA REP,consecutive,next,2,report dicom\n")
        self.node = Node(SNRMAP, work, rules, ["--settle", "1", "--allow", "ORTHANC,SCANNER"])
        self.dicom_port, self.http_port = free_port(), free_port()
        config = {
            "Name": "snrmap-listen-test",
            "StorageDirectory": os.path.join(work, "orthanc"),
            "IndexDirectory": os.path.join(work, "orthanc"),
            "DicomAet": "ORTHANC",
            "DicomPort": self.dicom_port,
            "HttpPort": self.http_port,
            "RemoteAccessAllowed": False,
            "AuthenticationEnabled": False,
            "DicomAlwaysAllowStore": True,
            "DicomCheckCalledAet": False,
            "DicomModalities": {"node": ["NODE", "127.0.0.1", self.node.port]},
            "Plugins": [],
        }
        if self.tls:
            c = make_certificates(os.path.join(work, "certs"), ["node", "orthanc"])
            self.node.args += ["--tls-key", c("node.key"), "--tls-cert", c("node.pem"), "--tls-ca", c("ca.pem"),
                               "--forward-tls-key", c("node.key"), "--forward-tls-cert", c("node.pem"),
                               "--forward-tls-ca", c("ca.pem")]
            config.update({
                "DicomTlsEnabled": True,
                "DicomTlsCertificate": c("orthanc.pem"),
                "DicomTlsPrivateKey": c("orthanc.key"),
                "DicomTlsTrustedCertificates": c("ca.pem"),
                "DicomTlsRemoteCertificateRequired": True,
                "DicomModalities": {"node": {"AET": "NODE", "Host": "127.0.0.1", "Port": self.node.port,
                                             "UseDicomTls": True}},
            })
        config_path = os.path.join(work, "orthanc.json")
        with open(config_path, "w") as f:
            json.dump(config, f)
        self.node.args += ["--forward", "ORTHANC@127.0.0.1:%d" % self.dicom_port]
        # Stopped by their pids however setUp ends (a cleanup runs also when
        # setUp fails, where tearDown does not), the node last.
        self.addCleanup(self.temp.cleanup)
        self.addCleanup(lambda: self.node.stop(signal.SIGKILL))
        if self.tls:
            # Not answering C-ECHO in the clear: started, and waited for through Orthanc.
            self.node.errors = open(self.node.errors_path, "wb")
            self.node.process = subprocess.Popen(self.node.args, stderr=self.node.errors, stdout=subprocess.DEVNULL)
        else:
            self.node.start()
        self.orthanc = subprocess.Popen([ORTHANC, config_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_orthanc)
        wait_for(self.orthanc_up, 60, "orthanc to answer")

    def stop_orthanc(self):
        self.orthanc.send_signal(signal.SIGTERM)
        try:
            self.orthanc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.orthanc.kill()
            self.orthanc.wait()

    def rest(self, path, body=None):
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.http_port, path), data=data,
                                         method="POST" if data is not None else "GET")
        with urllib.request.urlopen(request, timeout=60) as response:
            return json.loads(response.read() or b"null")

    def orthanc_up(self):
        try:
            return self.rest("/system")["DicomAet"] == "ORTHANC"
        except OSError:
            return False

    def echo(self):
        try:
            self.rest("/modalities/node/echo", {})
            return True
        except OSError:
            return False

    def test_orthanc_sends_a_qa_series_and_takes_the_maps_back(self):
        work = self.temp.name
        study = None
        series_ids = []
        for name, part, description, number in (("rep", "consecutive/nopi_00[1-4].dcm", "QA REP", 10),
                                                 ("pi", "consecutive/PI/pi_00[1-4].dcm", "QA REP PI", 11)):
            files = write_series(sample_files(SAMPLE, part), os.path.join(work, name), description, number,
                                 station="MR7", study=study)
            study = study or __import__("pydicom").dcmread(files[0]).StudyInstanceUID
            for path in files:
                with open(path, "rb") as f:
                    uploaded = self.rest("/instances", f.read())
            series_ids.append(uploaded["ParentSeries"])
        self.assertEqual(len(self.rest("/series")), 2)

        wait_for(lambda: self.echo(), 30, "the node to answer orthanc's C-ECHO")
        stored = self.rest("/modalities/node/store", series_ids)
        self.assertEqual(stored.get("InstancesCount"), 8, stored)
        wait_for(lambda: result_folders(self.node.out), 60, "the node's results")
        self.assertEqual([os.path.relpath(f, self.node.out) for f in result_folders(self.node.out)],
                         ["MR7/2026-12-16/weekly-10"])
        maps = [name for _, _, names in os.walk(result_folders(self.node.out)[0]) for name in names
                if name.endswith(".dcm")]
        if maps:
            # The maps written as DICOM come back to the PACS as a series of their own.
            wait_for(lambda: len(self.rest("/series")) > 2, 30, "the forwarded maps in orthanc")
            self.assertGreaterEqual(len(self.rest("/instances")), 8 + 1)
        else:
            self.assertEqual(len(self.rest("/series")), 2)
        if self.tls:
            self.assertIn("[CN=orthanc]", self.node.stderr())
        self.assertEqual(self.node.stop(), 0)


class WithOrthancOverTls(WithOrthanc):
    tls = True


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
