#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""snrmap listen over loopback: instances per second received, beside
DCMTK's storescp taking the same files, and the time from the last instance
of a QA series to its results, less the settle time.

Usage: bench/listen_throughput.py SNRMAP SAMPLE_DATA [INSTANCES]"""
import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from listen_support import Node, free_port, result_folders, sample_files, wait_for, write_series  # noqa: E402

snrmap, sample = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 256


def send(port, aet, files):
    started = time.monotonic()
    subprocess.run(["storescu", "-aet", "SCANNER", "-aec", aet, "127.0.0.1", str(port), *files], check=True,
                   capture_output=True)
    return time.monotonic() - started


with tempfile.TemporaryDirectory(prefix="snrmap-bench-") as work:
    sources = sample_files(sample, "consecutive/nopi_*.dcm")
    files = []
    for k in range(0, count, len(sources)):
        files += write_series(sources, os.path.join(work, "send%d" % k), "bench", 100 + k,
                              count=min(len(sources), count - k))
    rules = os.path.join(work, "rules.csv")
    with open(rules, "w") as f:
        f.write("rule,match,method,pi,r\nweekly,QA REP,consecutive,next,2\n")

    node = Node(snrmap, work, rules, ["--settle", "3600"]).start()
    node_seconds = min(send(node.port, "NODE", files) for _ in range(3))
    node.stop()

    received = os.path.join(work, "storescp")
    os.makedirs(received)
    port = free_port()
    storescp = subprocess.Popen(["storescp", "-aet", "STORESCP", "-od", received, str(port)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    storescp_seconds = min(send(port, "STORESCP", files) for _ in range(3))
    storescp.kill()
    storescp.wait()

    size = sum(os.path.getsize(f) for f in files) / len(files) / 1024
    print("%d instances of %.0f KiB over loopback (best of 3):" % (len(files), size))
    print("  snrmap listen  %6.0f instances/s (each synced to disk before it is acknowledged)"
          % (len(files) / node_seconds))
    print("  storescp       %6.0f instances/s" % (len(files) / storescp_seconds))

    # A QA series with its PI partner (32 + 32 instances), settle 1 s.
    settle = 1.0
    work2 = os.path.join(work, "qa")
    os.makedirs(work2)
    node = Node(snrmap, work2, rules, ["--settle", str(settle)]).start()
    study = None
    qa = write_series(sample_files(sample, "consecutive/nopi_*.dcm"), os.path.join(work2, "rep"), "QA REP", 10)
    import pydicom
    study = pydicom.dcmread(qa[0]).StudyInstanceUID
    qa += write_series(sample_files(sample, "consecutive/PI/pi_*.dcm"), os.path.join(work2, "pi"), "QA REP PI", 11,
                       study=study)
    send(node.port, "NODE", qa)
    try:
        wait_for(lambda: result_folders(node.out), 120, "the results")
    except AssertionError:
        print(node.stderr())
        raise
    done = time.time()
    # From the moment the node kept the last instance (its spooled file's
    # time), not the sender's end, which the association's release delays.
    last = max(os.stat(path).st_mtime for path in glob.glob(os.path.join(node.spool, "series", "*", "*")))
    print("  last instance to results of a 32 + 32 image consecutive series with PI: %.2f s beyond the settle time"
          % (done - last - settle))
    print("  (the node looks for settled series five times a second: up to 0.2 s of it is that wait)")
    node.stop()
