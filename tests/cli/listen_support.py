# SPDX-License-Identifier: Apache-2.0
"""What the tests of snrmap listen share: free ports, series written with
pydicom from the sample phantom, a node started and stopped by its pid."""
import glob
import os
import signal
import socket
import subprocess
import time

import pydicom
from pydicom.uid import generate_uid


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def write_series(sources, folder, description, number, station="QA MR/1", study=None, count=None):
    """Copies of the sample files as one new series; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    series_uid = generate_uid()
    study = study or generate_uid()
    paths = []
    for k, source in enumerate(sources[:count] if count else sources):
        ds = pydicom.dcmread(source)
        ds.StudyInstanceUID = study
        ds.SeriesInstanceUID = series_uid
        ds.SOPInstanceUID = generate_uid()
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.SeriesDescription = description
        ds.SeriesNumber = number
        ds.StationName = station
        ds.SeriesDate = "20261216"
        ds.InstanceNumber = k + 1
        path = os.path.join(folder, "%03d.dcm" % (k + 1))
        ds.save_as(path)
        paths.append(path)
    return paths


def children_of(pid):
    """The pids of the processes whose parent is pid."""
    found = []
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid:
            found.append(int(stat.split("/")[2]))
    return found


def sample_files(sample, part):
    return sorted(glob.glob(os.path.join(sample, part)))


class Node:
    """snrmap listen on a free port, its standard error in a file."""

    def __init__(self, snrmap, work, rules, extra=(), port=None, aet="NODE", env=None):
        self.port = port or free_port()
        self.aet = aet
        self.spool = os.path.join(work, "spool")
        self.out = os.path.join(work, "out")
        self.args = [snrmap, "listen", "--aet", aet, "--port", str(self.port), "--rules", rules,
                     "--spool", self.spool, "--out", self.out, "--timeout", "3", *extra]
        self.errors_path = os.path.join(work, "node-%d.err" % time.monotonic_ns())
        self.env = dict(os.environ, **(env or {}))
        self.process = None

    def start(self):
        self.errors = open(self.errors_path, "wb")
        self.process = subprocess.Popen(self.args, stderr=self.errors, stdout=subprocess.DEVNULL, env=self.env)
        wait_for(lambda: self.echo() or self.process.poll() is not None, 20, "the node to answer")
        assert self.process.poll() is None, self.stderr()
        return self

    def echo(self, aet="SCANNER"):
        return subprocess.run(["echoscu", "-aet", aet, "-aec", self.aet, "-to", "5", "127.0.0.1", str(self.port)],
                              capture_output=True).returncode == 0

    def store(self, files, aet="SCANNER", extra=()):
        return subprocess.run(["storescu", "-aet", aet, "-aec", self.aet, "-to", "10", *extra, "127.0.0.1",
                               str(self.port), *files], capture_output=True, text=True, timeout=120)

    def stderr(self):
        with open(self.errors_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self, how=signal.SIGTERM):
        if self.process and self.process.poll() is None:
            os.kill(self.process.pid, how)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=10)
        if self.process:
            self.errors.close()
        return self.process.returncode if self.process else None

    def children(self):
        """The pids of the node's measurements under way: the children of the
        process it measures with, its own child."""
        return [pid for measuring in children_of(self.process.pid) for pid in children_of(measuring)]

    def listing(self):
        return subprocess.run(self.args[:1] + ["listen", "--spool", self.spool, "--list"], capture_output=True,
                              text=True, check=True).stdout


def result_folders(out):
    """The measured folders under OUT/<station>/<date>/."""
    return sorted(p for p in glob.glob(os.path.join(out, "*", "*", "*")) if os.path.isdir(p))


def make_certificates(folder, names, rogue=()):
    """A CA (ca.pem, ca.key) and a key and certificate signed by it for each
    of names (NAME.key, NAME.pem, subject CN=NAME); those in rogue are signed
    by another CA. Made with openssl; returns the path of a file by name."""
    os.makedirs(folder, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)

    for ca in ("ca", "rogue-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-subj", "/CN=" + ca,
                "-days", "2", "-out", ca + ".pem")
    for name in list(names) + list(rogue):
        ca = "rogue-ca" if name in rogue else "ca"
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-subj", "/CN=" + name,
                "-addext", "subjectAltName=IP:127.0.0.1", "-out", name + ".csr")
        openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
                "-days", "2", "-sha256", "-copy_extensions", "copy", "-out", name + ".pem")
    return lambda name: os.path.join(folder, name)
