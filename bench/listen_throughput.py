#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""snrmap listen over loopback: instances per second received, beside
DCMTK's storescp taking the same files, and the time from the last instance
of a QA series to its results, less the settle time. Each timed send goes to
a node (and a storescp) started for it, with an empty spool: a node that has
the instances already neither stores nor syncs them again, so sends of the
same files to one node would time duplicates. The sender disables Nagle's
algorithm (DCMTK's TCP_NODELAY=1).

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


SENDS = 3
SENDER = dict(os.environ, TCP_NODELAY="1")


def send(port, aet, files):
    started = time.monotonic()
    subprocess.run(["storescu", "-aet", "SCANNER", "-aec", aet, "127.0.0.1", str(port), *files], check=True,
                   capture_output=True, env=SENDER)
    return time.monotonic() - started


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


with tempfile.TemporaryDirectory(prefix="snrmap-bench-") as work:
    sources = sample_files(sample, "consecutive/nopi_*.dcm")
    files = []
    for k in range(0, count, len(sources)):
        files += write_series(sources, os.path.join(work, "send%d" % k), "bench", 100 + k,
                              count=min(len(sources), count - k))
    rules = os.path.join(work, "rules.csv")
    with open(rules, "w") as f:
        f.write("rule,match,method,pi,r\nweekly,QA REP,consecutive,next,2\n")

    node_times = []
    for k in range(SENDS):
        fresh = os.path.join(work, "node%d" % k)
        os.makedirs(fresh)
        node = Node(snrmap, fresh, rules, ["--settle", "3600"]).start()
        node_times.append(send(node.port, "NODE", files))
        node.stop()

    storescp_times = []
    for k in range(SENDS):
        received = os.path.join(work, "storescp%d" % k)
        os.makedirs(received)
        port = free_port()
        storescp = subprocess.Popen(["storescp", "-aet", "STORESCP", "-od", received, str(port)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=SENDER)
        time.sleep(0.5)
        try:
            storescp_times.append(send(port, "STORESCP", files))
        finally:
            storescp.kill()
            storescp.wait()

    size = sum(os.path.getsize(f) for f in files) / len(files) / 1024
    print("%d instances of %.0f KiB over loopback, %d sends, each to a fresh receiver:" % (len(files), size, SENDS))
    print("  snrmap listen  %6.0f instances/s (median; %s; each synced to disk before it is acknowledged)"
          % (len(files) / median(node_times), ", ".join("%.0f" % (len(files) / t) for t in node_times)))
    print("  storescp       %6.0f instances/s (median; %s)"
          % (len(files) / median(storescp_times), ", ".join("%.0f" % (len(files) / t) for t in storescp_times)))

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
