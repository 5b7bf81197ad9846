"""Times Debian's feedparser on feed files: one line per file, "NAME<TAB>MILLISECONDS",
the median time of one parse. Used by the parse benchmark as the peer it is compared with."""

import os
import statistics
import sys
import time

import feedparser


def time_one_parse(data, minimum_seconds):
    feedparser.parse(data)  # warm-up: imports, regex compilation
    samples = []
    while len(samples) < 3 or (sum(samples) < minimum_seconds and len(samples) < 50):
        start = time.perf_counter()
        feedparser.parse(data)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples) * 1000.0


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as feed_file:
            data = feed_file.read()
        name = os.path.splitext(os.path.basename(path))[0]
        print(f"{name}\t{time_one_parse(data, 1.0):.4f}", flush=True)


if __name__ == "__main__":
    main()
