#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""snrmap listen as a whole process: DCMTK's echoscu and storescu send series
over 127.0.0.1 to a node started on a free port with a short settle time.

Usage: listen_node.py SNRMAP SAMPLE_DATA FAULT_SHIM"""
import glob
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import pydicom

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from listen_support import Node, children_of, free_port, result_folders, sample_files, wait_for, write_series  # noqa: E402

SNRMAP, SAMPLE, SHIM = sys.argv[1], sys.argv[2], sys.argv[3]
RULES = (
    "rule,match,method,partner,pi,r,outputs\n"
    "weekly,QA REP,consecutive,,next,2,report dicom\n"
    "diff,QA ACQ1,diffmap,replace:ACQ1:ACQ2,replace:ACQ1:ACQ1 PI,2,report dicom\n"
)


def dicom_supported():
    usage = subprocess.run([SNRMAP, "--help"], capture_output=True, text=True).stdout
    return "--dicom" in usage


def qa_rows(log):
    with sqlite3.connect(log) as db:
        return db.execute("SELECT out_dir FROM runs ORDER BY id").fetchall()


class Work(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="snrmap-listen-")
        self.work = self.temp.name
        self.rules = os.path.join(self.work, "rules.csv")
        with open(self.rules, "w") as f:
            f.write(RULES)
        self.nodes = []

    def tearDown(self):
        for node in self.nodes:
            node.stop(signal.SIGKILL)
        self.temp.cleanup()

    def node(self, extra=(), **kwargs):
        node = Node(SNRMAP, self.work, self.rules, extra, **kwargs)
        self.nodes.append(node)
        return node.start()

    def series(self, name, part, description, number, **kwargs):
        return write_series(sample_files(SAMPLE, part), os.path.join(self.work, "send", name), description, number,
                            **kwargs)


class Measuring(Work):
    def test_series_are_measured_logged_forwarded_and_listed(self):
        # A DCMTK Storage SCP takes what the node forwards.
        received = os.path.join(self.work, "received")
        os.makedirs(received)
        pacs_port = free_port()
        pacs = subprocess.Popen(["storescp", "-aet", "PACS", "-od", received, str(pacs_port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            log = os.path.join(self.work, "QA.sqlite")
            node = self.node(["--settle", "1", "--pair-wait", "4", "--log", log, "--allow", "SCANNER,OTHER",
                              "--forward", "PACS@127.0.0.1:%d" % pacs_port])
            study = pydicom.uid.generate_uid()
            files = (self.series("rep", "consecutive/nopi_00[1-6].dcm", "QA REP", 10, study=study)
                     + self.series("reppi", "consecutive/PI/pi_00[1-6].dcm", "QA REP PI", 11, study=study)
                     + self.series("acq1", "diffmap/image1.dcm", "QA ACQ1", 20, study=study)
                     + self.series("acq2", "diffmap/image2.dcm", "QA ACQ2", 21, study=study)
                     + self.series("acq1pi", "diffmap/image1_PI.dcm", "QA ACQ1 PI", 22, study=study)
                     + self.series("acq2pi", "diffmap/image2_PI.dcm", "QA ACQ2 PI", 23, study=study)
                     + self.series("loc", "diffmap/image1.dcm", "localizer", 1, study=study)
                     + self.series("lonely", "diffmap/image1.dcm", "QA ACQ1", 30))
            sent = node.store(files)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            # The same again: every instance is kept once.
            self.assertEqual(node.store(files[:3]).returncode, 0)
            last = time.monotonic()

            out = node.out
            wait_for(lambda: len(result_folders(out)) == 2 and "unpaired" in node.stderr()
                     and "matches no rule" in node.stderr(), 90, "two results, an unpaired and an unmatched series")
            figure = time.monotonic() - last
            folders = result_folders(out)
            self.assertEqual([os.path.relpath(f, out) for f in folders],
                             ["QA MR_1/2026-12-16/diff-20", "QA MR_1/2026-12-16/weekly-10"])
            for folder in folders:
                self.assertTrue(os.path.exists(os.path.join(folder, "summary.csv")), os.listdir(folder))
                self.assertTrue(os.path.exists(os.path.join(folder, "report.html")), os.listdir(folder))
            # Both runs in the QA log, with the folders they are in.
            wait_for(lambda: len(qa_rows(log)) == 2, 10, "two runs in the QA log")
            self.assertEqual(sorted(row[0] for row in qa_rows(log)), folders)
            err = node.stderr()
            self.assertIn("#30 'QA ACQ1'", err)
            self.assertIn("#1 'localizer'", err)
            done = ",forwarded," if dicom_supported() else ",measured,"
            wait_for(lambda: node.listing().count(done) == 2, 30, "both series " + done.strip(","))
            listing = node.listing()
            self.assertEqual(listing.count(",partner,"), 4, listing)
            self.assertIn(",unmatched,", listing)
            self.assertIn(",unpaired,", listing)
            self.assertIn("QA REP,weekly,6,", listing)
            # The maps written as DICOM go on to the PACS when this snrmap writes them.
            maps = sorted(glob.glob(os.path.join(out, "**", "*.dcm"), recursive=True))
            if dicom_supported():
                self.assertTrue(maps)
                wait_for(lambda: len(os.listdir(received)) == len(maps), 20, "the forwarded maps")
            else:
                self.assertEqual(maps, [])
                self.assertEqual(os.listdir(received), [])
            print("time from the last instance to both reports: %.1f s (settle 1 s, pair wait 4 s)" % figure)
            self.assertEqual(node.stop(), 0)
            self.assertIn("stopped", node.stderr())
        finally:
            pacs.kill()
            pacs.wait()


class Faults(Work):
    def test_callers_garbage_and_stalled_senders(self):
        node = self.node(["--settle", "1", "--allow", "SCANNER"])
        self.assertTrue(node.echo())
        self.assertFalse(node.echo("INTRUDER"))
        refused = node.store(self.series("x", "diffmap/image1.dcm", "QA X", 5), aet="INTRUDER")
        self.assertNotEqual(refused.returncode, 0)
        # Not an MR image: no presentation context is accepted for it.
        ct = os.path.join(self.work, "ct.dcm")
        ds = pydicom.dcmread(sample_files(SAMPLE, "diffmap/image1.dcm")[0])
        ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = pydicom.uid.CTImageStorage
        ds.save_as(ct)
        self.assertNotEqual(node.store([ct]).returncode, 0)
        # Garbage on the port, and a sender that stalls mid-association.
        with socket.create_connection(("127.0.0.1", node.port)) as s:
            s.sendall(os.urandom(4096))
        stalled = socket.create_connection(("127.0.0.1", node.port))
        stalled.sendall(b"\x01\x00\x00\x00\x01\x00")  # the start of an A-ASSOCIATE-RQ, then nothing
        stalled.settimeout(20)
        started = time.monotonic()
        # Others are served meanwhile (after the --timeout of 3 s at most),
        # and the stalled connection is closed.
        self.assertTrue(node.echo())
        while stalled.recv(100):
            pass
        self.assertLess(time.monotonic() - started, 20)
        stalled.close()
        self.assertIsNone(node.process.poll())
        self.assertEqual(node.listing().count("\n"), 1)  # nothing but the header
        self.assertEqual(node.stop(), 0)

    def test_a_kill_during_transfer_and_measurement_loses_and_repeats_nothing(self):
        log = os.path.join(self.work, "QA.sqlite")
        extra = ["--settle", "1", "--log", log]
        # Each file a measurement writes is held back a little (the test
        # shim, preloaded), so that the kill lands while one runs, however
        # fast the measurement is.
        # A sanitized build finds its runtime after the shim: it is told
        # that is as meant.
        asan = os.environ.get("ASAN_OPTIONS")
        slow = {"LD_PRELOAD": SHIM, "SNRMAP_SHIM_DELAY_US": "40000",
                "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
        node = self.node(extra, env=slow)
        files = self.series("rep", "consecutive/nopi_0[0-2]*.dcm", "QA REP", 10)
        files += self.series("reppi", "consecutive/PI/pi_0[0-2]*.dcm", "QA REP PI", 11,
                             study=pydicom.dcmread(files[0]).StudyInstanceUID)
        sender = subprocess.Popen(["storescu", "-v", "-aet", "SCANNER", "-aec", "NODE", "127.0.0.1", str(node.port),
                                   *files], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        spool_series = os.path.join(node.spool, "series")
        wait_for(lambda: sum(len(fs) for _, _, fs in os.walk(spool_series)) >= 5, 30, "some instances spooled")
        node.stop(signal.SIGKILL)
        said = sender.communicate(timeout=60)[0]
        acknowledged = said.count("Received Store Response (Success)")

        node = self.node(extra, env=slow, port=node.port)
        spooled = sum(int(line.split(",")[7]) for line in node.listing().splitlines()[1:])
        self.assertGreaterEqual(spooled, acknowledged)
        self.assertEqual(glob.glob(os.path.join(spool_series, "*", ".*")), [])
        # The rest is sent again; then the measurement is killed with the node,
        # as soon as it runs (it may begin before the sender is done: what
        # had been spooled may already form a complete pair).
        resender = subprocess.Popen(["storescu", "-aet", "SCANNER", "-aec", "NODE", "-to", "10", "127.0.0.1",
                                     str(node.port), *files], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: node.children(), 60, "the measurement to start")
        node.stop(signal.SIGKILL)
        resender.communicate(timeout=60)
        self.assertEqual(result_folders(node.out), [])
        # After the restart, whatever the kill cut short is sent once more.
        node = self.node(extra, env=slow, port=node.port)
        self.assertEqual(node.store(files).returncode, 0)
        wait_for(lambda: len(result_folders(node.out)) == 1 and not node.children(), 90, "the measurement")
        time.sleep(2.5)
        self.assertEqual(len(result_folders(node.out)), 1)
        self.assertEqual(len(qa_rows(log)), 1)
        listing = node.listing()
        self.assertIn(",measured,", listing)
        self.assertIn("QA REP,weekly,%d," % (len(files) // 2), listing)
        self.assertIn("QA REP PI,weekly,%d," % (len(files) // 2), listing)
        self.assertEqual(node.stop(), 0)

    def test_a_node_whose_measuring_process_ends_stops_and_measures_after_its_restart(self):
        node = self.node(["--settle", "1"])
        measuring = [pid for pid in children_of(node.process.pid)]
        self.assertEqual(len(measuring), 1)
        os.kill(measuring[0], signal.SIGKILL)
        files = self.series("rep", "consecutive/nopi_00[1-4].dcm", "QA REP", 10)
        files += self.series("reppi", "consecutive/PI/pi_00[1-4].dcm", "QA REP PI", 11,
                             study=pydicom.dcmread(files[0]).StudyInstanceUID)
        self.assertEqual(node.store(files).returncode, 0)
        # It stops and says why, rather than fail the series it cannot measure.
        node.process.wait(timeout=30)
        self.assertEqual(node.stop(), 1)
        self.assertIn("the process that measures has ended", node.stderr())
        self.assertEqual(result_folders(node.out), [])
        self.assertIn(",measuring,", node.listing())
        # Started again, it measures the series once.
        node = self.node(["--settle", "1"], port=node.port)
        # The folder is in place before the series is recorded measured (its
        # files are synced first).
        wait_for(lambda: ",measured," in node.listing(), 60, "the measurement")
        self.assertEqual(len(result_folders(node.out)), 1)
        self.assertEqual(node.stop(), 0)

    def test_a_full_spool_answers_out_of_resources_and_keeps_nothing_half_written(self):
        spool = os.path.join(self.work, "spool")
        os.makedirs(spool)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", spool], capture_output=True).returncode:
            self.skipTest("cannot mount a small tmpfs here")
        try:
            node = self.node(["--settle", "30"])
            files = self.series("big", "consecutive/nopi_0[0-1]*.dcm", "QA REP", 10)
            sent = node.store(files, extra=["-v"])
            said = sent.stdout + sent.stderr
            self.assertIn("Refused: OutOfResources", said)
            self.assertIsNone(node.process.poll())
            self.assertEqual(node.stop(), 0)
            kept = glob.glob(os.path.join(spool, "series", "*", "*"))
            self.assertEqual([k for k in kept if os.path.basename(k).startswith(".")], [])
            for path in kept:
                pydicom.dcmread(path).pixel_array  # whole
            acknowledged = said.count("Received Store Response (Success)")
            self.assertEqual(len(kept), acknowledged)
        finally:
            subprocess.run(["umount", "-l", spool])


class Syntaxes(Work):
    def test_the_usual_transfer_syntaxes_are_taken_as_they_came(self):
        node = self.node(["--settle", "3600"])
        source = sample_files(SAMPLE, "diffmap/image1.dcm")[0]
        # The tool that writes the file, what storescu proposes, and the syntax the spool keeps.
        conversions = {
            "implicit": (["dcmconv", "+ti"], "-xi", pydicom.uid.ImplicitVRLittleEndian),
            "big": (["dcmconv", "+tb"], "-xb", pydicom.uid.ExplicitVRBigEndian),
            "deflated": (["dcmconv", "+td"], "-xd", pydicom.uid.ExplicitVRLittleEndian),
            "jpeg-lossless": (["dcmcjpeg", "+e1"], "-xs", pydicom.uid.JPEGLosslessSV1),
            "jpeg-ls": (["dcmcjpls", "+el"], "-xt", pydicom.uid.JPEGLSLossless),
            "rle": (["dcmcrle"], "-xr", pydicom.uid.RLELossless),
        }
        sent = {}
        for name, (tool, propose, syntax) in conversions.items():
            plain = self.series(name, "diffmap/image1.dcm", "syntax " + name, 40)[0]
            path = os.path.join(self.work, name + ".dcm")
            subprocess.run([*tool, plain, path], check=True, capture_output=True)
            sent[pydicom.dcmread(path).SOPInstanceUID] = (name, syntax, pydicom.dcmread(plain), pydicom.dcmread(path))
            result = node.store([path], extra=[propose])
            self.assertEqual(result.returncode, 0, name + result.stderr)
        enhanced = os.path.join(self.work, "enhanced.dcm")
        ds = pydicom.dcmread(self.series("enhanced", "diffmap/image1.dcm", "enhanced", 41)[0])
        ds.SOPClassUID = ds.file_meta.MediaStorageSOPClassUID = pydicom.uid.EnhancedMRImageStorage
        ds.save_as(enhanced)
        self.assertEqual(node.store([enhanced]).returncode, 0)
        kept = {}
        for path in glob.glob(os.path.join(node.spool, "series", "*", "*.dcm")):
            ds = pydicom.dcmread(path)
            kept[ds.SOPInstanceUID] = ds
        self.assertEqual(len(kept), len(sent) + 1)
        for uid, (name, syntax, plain, sent_file) in sent.items():
            ds = kept[uid]
            self.assertEqual(ds.file_meta.TransferSyntaxUID, syntax, name)
            if syntax.is_compressed:
                self.assertEqual(ds.PixelData, sent_file.PixelData, name)  # the stream as it came
            else:
                self.assertTrue((ds.pixel_array == plain.pixel_array).all(), name)
        self.assertEqual(node.stop(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
