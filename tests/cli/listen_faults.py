#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""What a node left alone meets, one fault a case, each bounded in time on
127.0.0.1 with every server stopped by its pid: rules it cannot use, a full
output disk that gets room, a destination that is down and comes up (also
one that takes implicit VR only), a kill while it forwards, a quiet peer,
TLS with a good, a wrong and no certificate, hostile instances, a UID held
in another series, a late instance. The rules are the shipped ones.

Usage: listen_faults.py SNRMAP SAMPLE_DATA FAULT_SHIM RULES.csv"""
import glob
import os
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import pydicom

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from listen_support import (Node, free_port, make_certificates, result_folders, sample_files, wait_for,  # noqa: E402
                             write_series)

SNRMAP, SAMPLE, SHIM, SHIPPED_RULES = sys.argv[1:5]


def association_request(calling, called):
    """An A-ASSOCIATE-RQ for the Verification SOP class in implicit VR."""
    def item(kind, body):
        return struct.pack(">BBH", kind, 0, len(body)) + body
    context = item(0x20, b"\x01\x00\x00\x00" + item(0x30, b"1.2.840.10008.1.1") + item(0x40, b"1.2.840.10008.1.2"))
    user = item(0x50, item(0x51, struct.pack(">I", 16384)))
    body = (struct.pack(">HH", 1, 0) + called.ljust(16).encode() + calling.ljust(16).encode() + bytes(32)
            + item(0x10, b"1.2.840.10008.3.1.1.1") + context + user)
    return struct.pack(">BBI", 0x01, 0, len(body)) + body


def pdu(sock):
    head = b""
    while len(head) < 6:
        got = sock.recv(6 - len(head))
        if not got:
            return None
        head += got
    length = struct.unpack(">I", head[2:])[0]
    body = b""
    while len(body) < length:
        got = sock.recv(length - len(body))
        if not got:
            break
        body += got
    return head[0]


class Pacs:
    """storescp on a free port, stopped by its pid."""

    def __init__(self, folder, port=None, extra=()):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.port = port or free_port()
        self.process = subprocess.Popen(["storescp", "-aet", "PACS", "-od", folder, *extra, str(self.port)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["echoscu", "-aec", "PACS", "127.0.0.1", str(self.port)],
                                        capture_output=True).returncode == 0, 10, "storescp")

    def received(self):
        return sorted(os.listdir(self.folder))

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=10)


class Faults(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="snrmap-faults-")
        self.work = self.temp.name
        self.rules = os.path.join(self.work, "rules.csv")
        with open(SHIPPED_RULES) as shipped, open(self.rules, "w") as f:
            f.write(shipped.read())
        self.stops = []

    def tearDown(self):
        for stop in reversed(self.stops):
            stop()
        self.temp.cleanup()

    def node(self, extra=(), **kwargs):
        node = Node(SNRMAP, self.work, self.rules, ["--settle", "1", "--pair-wait", "3", *extra], **kwargs)
        self.stops.append(lambda: node.stop(signal.SIGKILL))
        return node.start()

    def pacs(self, name="received", **kwargs):
        pacs = Pacs(os.path.join(self.work, name), **kwargs)
        self.stops.append(pacs.stop)
        return pacs

    def diffmap_pi(self, study=None):
        """The four series the shipped difference rule with PI pairs."""
        study = study or pydicom.uid.generate_uid()
        files = []
        for name, part, number in (("ACQ1", "image1.dcm", 20), ("ACQ2", "image2.dcm", 21),
                                   ("PI1", "image1_PI.dcm", 22), ("PI2", "image2_PI.dcm", 23)):
            files += write_series(sample_files(SAMPLE, "diffmap/" + part), os.path.join(self.work, "send", name),
                                  "QA SNR " + name, number, study=study)
        return files

    def consecutive(self, description="QA SNR REPEAT", number=10, count=4, study=None):
        return write_series(sample_files(SAMPLE, "consecutive/nopi_0*.dcm"),
                            os.path.join(self.work, "send", "%s-%d" % (description, number)), description, number,
                            study=study, count=count)

    # --- the rules -----------------------------------------------------------

    def test_rules_shipped_measure_both_methods_with_and_without_pi(self):
        node = self.node()
        study = pydicom.uid.generate_uid()
        files = self.diffmap_pi(study) + self.consecutive(study=study)
        files += self.consecutive("QA SNR REP", 30, study=study)
        files += write_series(sample_files(SAMPLE, "consecutive/PI/pi_0*.dcm"), os.path.join(self.work, "send", "rp"),
                              "QA SNR REP PI", 31, study=study, count=4)
        files += write_series(sample_files(SAMPLE, "diffmap/image1.dcm"), os.path.join(self.work, "send", "d1"),
                              "QA SNR DIFF1", 40, study=study)
        files += write_series(sample_files(SAMPLE, "diffmap/image2.dcm"), os.path.join(self.work, "send", "d2"),
                              "QA SNR DIFF2", 41, study=study)
        self.assertEqual(node.store(files).returncode, 0)
        wait_for(lambda: len(result_folders(node.out)) == 4, 60, "four results")
        names = sorted(os.path.basename(f) for f in result_folders(node.out))
        self.assertEqual(names, ["consecutive-10", "consecutive-pi-30", "diffmap-40", "diffmap-pi-20"])
        self.assertTrue(os.path.exists(os.path.join(node.out, "QA MR_1", "2026-12-16", "diffmap-pi-20",
                                                    "gFactorMap.nii")))
        self.assertNotIn("unpaired", node.stderr())

    def test_rules_bad_are_refused_at_start_naming_the_line_then_taken_once_fixed(self):
        for bad, column in (("partner", "diffmap-pi,QA SNR ACQ1,diffmap,replace:ACQ1,,2,auto,report\n"),
                            ("outputs", "consecutive,QA SNR REPEAT,consecutive,,,,auto,report pdf\n")):
            with open(self.rules, "w") as f:
                f.write("rule,match,method,partner,pi,r,roi,outputs\n" + column)
            node = Node(SNRMAP, self.work, self.rules, ["--settle", "1"])
            ran = subprocess.run(node.args, capture_output=True, text=True, timeout=30)
            self.assertEqual(ran.returncode, 1, ran.stderr)
            self.assertIn("rules.csv, line 2", ran.stderr)
        with open(SHIPPED_RULES) as shipped, open(self.rules, "w") as f:
            f.write(shipped.read())
        node = self.node()
        self.assertTrue(node.echo())

    def test_rules_failed_series_is_queued_again_by_retry(self):
        # A rule whose measurement fails for its data: failed once, kept.
        with open(self.rules, "w") as f:
            f.write("rule,match,method,roi\nconsecutive,QA SNR REPEAT,consecutive,\"900,900,950,950\"\n")
        node = self.node()
        self.assertEqual(node.store(self.consecutive()).returncode, 0)
        wait_for(lambda: ",failed," in node.listing(), 60, "the failure")
        self.assertEqual(result_folders(node.out), [])
        node.stop()
        with open(SHIPPED_RULES) as shipped, open(self.rules, "w") as f:
            f.write(shipped.read())
        node = self.node(port=node.port)
        retry = subprocess.run([SNRMAP, "listen", "--spool", node.spool, "--retry", "failed"], capture_output=True,
                               text=True, timeout=30)
        self.assertEqual(retry.returncode, 0, retry.stderr)
        wait_for(lambda: len(result_folders(node.out)) == 1, 60, "the measurement once queued again")
        again = subprocess.run([SNRMAP, "listen", "--spool", node.spool, "--retry", "failed"], capture_output=True,
                               text=True, timeout=30)
        self.assertEqual(again.returncode, 1)  # nothing failed any more

    # --- the disk and the destination ----------------------------------------

    def test_disk_full_output_is_tried_again_once_there_is_room(self):
        out = os.path.join(self.work, "out")
        os.makedirs(out)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", out], capture_output=True).returncode:
            self.skipTest("cannot mount a small tmpfs here")
        self.stops.append(lambda: subprocess.run(["umount", "-l", out]))
        node = self.node(["--retry-wait", "1"])
        self.assertEqual(node.store(self.consecutive()).returncode, 0)
        wait_for(lambda: "tried again" in node.stderr(), 60, "the retry")
        self.assertNotIn(",failed,", node.listing())
        subprocess.run(["mount", "-o", "remount,size=64m", out], check=True)
        wait_for(lambda: ",measured," in node.listing(), 60, "the measurement once there is room")
        self.assertEqual(len(result_folders(out)), 1)

    def test_destination_down_then_up_gets_every_result_also_across_a_kill(self):
        port = free_port()
        node = self.node(["--forward", "PACS@127.0.0.1:%d" % port, "--retry-wait", "1"])
        self.assertEqual(node.store(self.diffmap_pi()).returncode, 0)
        wait_for(lambda: "tried again" in node.stderr(), 60, "a failed forward")
        listing = node.listing()
        self.assertIn(",measured,", listing)
        queued = int(listing.split("\n")[1].rsplit("/", 1)[1])
        self.assertGreater(queued, 0)
        # Killed while it has results to send; the destination comes up
        # meanwhile, and takes implicit VR little endian only.
        node.stop(signal.SIGKILL)
        pacs = self.pacs(port=port, extra=["+xi"])
        node = self.node(["--forward", "PACS@127.0.0.1:%d" % port, "--retry-wait", "1"], port=node.port)
        wait_for(lambda: ",forwarded," in node.listing(), 60, "the forwarded results")
        self.assertEqual(len(pacs.received()), queued)
        for name in pacs.received():
            self.assertEqual(pydicom.dcmread(os.path.join(pacs.folder, name)).file_meta.TransferSyntaxUID,
                             pydicom.uid.ImplicitVRLittleEndian)
        self.assertIn("%d/%d" % (queued, queued), node.listing())

    def test_destination_killed_while_forwarding_loses_no_result(self):
        pacs = self.pacs()
        node = self.node(["--forward", "PACS@127.0.0.1:%d" % pacs.port, "--retry-wait", "1"])
        self.assertEqual(node.store(self.diffmap_pi()).returncode, 0)
        wait_for(lambda: pacs.received() or ",forwarded," in node.listing(), 60, "the first forwarded file")
        node.stop(signal.SIGKILL)
        node = self.node(["--forward", "PACS@127.0.0.1:%d" % pacs.port, "--retry-wait", "1"], port=node.port)
        wait_for(lambda: ",forwarded," in node.listing(), 60, "every result forwarded")
        maps = glob.glob(os.path.join(node.out, "**", "*.dcm"), recursive=True)
        uids = {pydicom.dcmread(os.path.join(pacs.folder, n)).SOPInstanceUID for n in pacs.received()}
        self.assertEqual(uids, {pydicom.dcmread(m).SOPInstanceUID for m in maps})

    def test_commit_cut_between_move_log_and_state_is_repaired_at_start(self):
        # A stop between the QA log's append and the spool's state (the
        # series still measuring), and one between the move into place and
        # the append (the log without the run), as the index and the log
        # are left by a kill at either point.
        import sqlite3
        log = os.path.join(self.work, "QA.sqlite")
        pacs = self.pacs()
        extra = ["--log", log, "--forward", "PACS@127.0.0.1:%d" % pacs.port, "--retry-wait", "1"]
        node = self.node(extra)
        self.assertEqual(node.store(self.consecutive()).returncode, 0)
        wait_for(lambda: ",forwarded," in node.listing(), 60, "the measurement")
        node.stop()
        sent = len(pacs.received())
        index = os.path.join(node.spool, "index.sqlite")
        for cut in ("between log and state", "between move and log"):
            with sqlite3.connect(index) as db:
                db.execute("UPDATE series SET state = 'measuring'")
                db.execute("DELETE FROM forwards")
            if cut == "between move and log":
                with sqlite3.connect(log) as db:
                    db.execute("PRAGMA foreign_keys = OFF")
                    tables = [row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
                    for table in tables:
                        db.execute("DELETE FROM \"%s\"" % table)
            node = self.node(extra, port=node.port)
            wait_for(lambda: ",forwarded," in node.listing(), 60, "the series taken up " + cut)
            self.assertIn("an interrupted commit was completed", node.stderr(), cut)
            with sqlite3.connect(log) as db:
                self.assertEqual(db.execute("SELECT count(*) FROM runs").fetchone()[0], 1, cut)
            self.assertEqual(len(result_folders(node.out)), 1, cut)
            node.stop()
        self.assertGreater(len(pacs.received()), sent)  # the results queued again went out

    # --- peers ---------------------------------------------------------------

    def test_peer_quiet_holds_no_one_else(self):
        node = self.node()
        # Connected and silent; released and kept open; refused and kept open.
        silent = [socket.create_connection(("127.0.0.1", node.port)) for _ in range(3)]
        released = socket.create_connection(("127.0.0.1", node.port))
        released.sendall(association_request("SCANNER", "NODE"))
        self.assertEqual(pdu(released), 0x02)  # A-ASSOCIATE-AC
        released.sendall(struct.pack(">BBIxxxx", 0x05, 0, 4))  # A-RELEASE-RQ
        self.assertEqual(pdu(released), 0x06)  # A-RELEASE-RP
        refused = socket.create_connection(("127.0.0.1", node.port))
        refused.sendall(association_request("SCANNER", "SOMEONE"))
        self.assertEqual(pdu(refused), 0x03)  # A-ASSOCIATE-RJ
        started = time.monotonic()
        self.assertTrue(node.echo())
        self.assertLess(time.monotonic() - started, 2.5, "others are served at once")
        # The silent ones are cut off after the association timeout (3 s).
        for s in silent + [released, refused]:
            s.settimeout(15)
            while s.recv(100):
                pass
            s.close()
        self.assertLess(time.monotonic() - started, 10)
        journal = node.stderr()
        self.assertIn("SCANNER@127.0.0.1 -> SOMEONE", journal)
        self.assertIn("refused: called AE title not ours", journal)
        self.assertIn("SCANNER@127.0.0.1 -> NODE released: 0 stored, 0 refused", journal)

    def test_peer_tls_takes_a_certificate_its_authority_signed_and_no_other(self):
        c = make_certificates(os.path.join(self.work, "certs"), ["node", "scanner"], rogue=["intruder"])
        node = Node(SNRMAP, self.work, self.rules, ["--settle", "1", "--tls-key", c("node.key"), "--tls-cert",
                                                    c("node.pem"), "--tls-ca", c("ca.pem")])
        node.process = subprocess.Popen(node.args, stderr=open(node.errors_path, "wb"), stdout=subprocess.DEVNULL)
        node.errors = open(os.devnull, "wb")
        self.stops.append(lambda: node.stop(signal.SIGKILL))
        files = self.consecutive(count=2)

        def send(*tls):
            return subprocess.run(["storescu", "-aet", "SCANNER", "-aec", "NODE", "-to", "10", *tls, "127.0.0.1",
                                   str(node.port), *files], capture_output=True, text=True, timeout=60)
        wait_for(lambda: send("+tls", c("scanner.key"), c("scanner.pem"), "+cf", c("ca.pem")).returncode == 0, 20,
                 "a TLS store with a good certificate")
        self.assertNotEqual(send("+tls", c("intruder.key"), c("intruder.pem"), "+cf", c("ca.pem")).returncode, 0)
        self.assertNotEqual(send("+tla", "+cf", c("ca.pem")).returncode, 0)  # no certificate
        self.assertNotEqual(send().returncode, 0)  # no TLS at all
        journal = node.stderr()
        self.assertIn("[CN=scanner]", journal)
        self.assertIn("connection from 127.0.0.1 refused", journal)
        self.assertIn(",2,", node.listing())  # the two instances, once

    # --- instances -----------------------------------------------------------

    def test_instances_hostile_and_conflicting_instances_are_refused_and_late_ones_reopen_their_series(self):
        log = os.path.join(self.work, "QA.sqlite")
        node = self.node(["--log", log])
        source = pydicom.dcmread(self.consecutive(count=1, number=90)[0])
        # Sequences nested 2,000 deep: deeper than the reader's stack
        # allowance, shallow enough for storescu to send.
        deep = os.path.join(self.work, "deep.dcm")
        item = pydicom.Dataset()
        for _ in range(2000):
            outer = pydicom.Dataset()
            outer.ReferencedImageSequence = [item]
            item = outer
        nested = source.copy()
        nested.SOPInstanceUID = nested.file_meta.MediaStorageSOPInstanceUID = pydicom.uid.generate_uid()
        nested.ReferencedImageSequence = [item]
        sys.setrecursionlimit(100000)
        nested.save_as(deep)
        # A deflated data set of 70 MB of zeros (some 70 KB sent).
        bomb = os.path.join(self.work, "bomb.dcm")
        plain = os.path.join(self.work, "plain.dcm")
        big = source.copy()
        big.SOPInstanceUID = big.file_meta.MediaStorageSOPInstanceUID = pydicom.uid.generate_uid()
        big.add_new(0x00091010, "OB", bytes(70 << 20))
        big.add_new(0x00090010, "LO", "TEST")
        big.save_as(plain)
        subprocess.run(["dcmconv", "+td", plain, bomb], check=True, capture_output=True)
        for path, propose in ((deep, []), (bomb, ["-xd"])):
            sent = node.store([path], extra=["-v", *propose])
            self.assertIn("Received Store Response", sent.stdout + sent.stderr, path)
            self.assertNotIn("(Success)", sent.stdout + sent.stderr, path)
            self.assertIsNone(node.process.poll())
        self.assertEqual(glob.glob(os.path.join(node.spool, "series", "*", "*.dcm")), [])
        self.assertEqual(glob.glob(os.path.join(node.spool, "incoming", "*")), [])
        # One series measured; then an instance of it sent late, and one
        # whose UID it holds sent in another series.
        files = self.consecutive(count=3)
        self.assertEqual(node.store(files).returncode, 0)
        wait_for(lambda: ",measured," in node.listing(), 60, "the measurement")
        other = pydicom.dcmread(files[0])
        other.SeriesInstanceUID = pydicom.uid.generate_uid()
        other.SeriesDescription = "\x1b[2J other"
        conflict = os.path.join(self.work, "conflict.dcm")
        other.save_as(conflict)
        refused = node.store([conflict], extra=["-v"])
        self.assertNotIn("(Success)", refused.stdout + refused.stderr)
        self.assertIn("another series", node.stderr())
        late = pydicom.dcmread(sample_files(SAMPLE, "consecutive/nopi_0*.dcm")[3])
        first = pydicom.dcmread(files[0])
        late.StudyInstanceUID, late.SeriesInstanceUID = first.StudyInstanceUID, first.SeriesInstanceUID
        late.SeriesDescription, late.SeriesNumber, late.StationName = "QA SNR REPEAT", 10, "QA MR/1"
        late.SeriesDate = "20261216"
        late.SOPInstanceUID = late.file_meta.MediaStorageSOPInstanceUID = pydicom.uid.generate_uid()
        late_path = os.path.join(self.work, "late.dcm")
        late.save_as(late_path)
        self.assertEqual(node.store([late_path]).returncode, 0)
        wait_for(lambda: len(result_folders(node.out)) == 2, 60, "the series measured anew")
        self.assertIn("QA SNR REPEAT,consecutive,4,", node.listing())
        self.assertIn("measured anew once complete", node.stderr())
        # Both results kept; in the log the earlier one is superseded by the
        # new one, which the trend reads alone.
        with sqlite3.connect(log) as db:
            runs = db.execute("SELECT id, out_dir FROM runs ORDER BY id").fetchall()
            superseded = db.execute("SELECT run_id, by_run_id FROM superseded_runs").fetchall()
        self.assertEqual(len(runs), 2)
        self.assertEqual(superseded, [(runs[0][0], runs[1][0])])
        # Header text with control characters is listed escaped.
        other.SOPInstanceUID = other.file_meta.MediaStorageSOPInstanceUID = pydicom.uid.generate_uid()
        other.save_as(conflict)
        self.assertEqual(node.store([conflict]).returncode, 0)
        self.assertNotIn("\x1b", node.listing())
        self.assertIn("\\x1b[2J other", node.listing())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
