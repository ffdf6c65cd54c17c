#!/usr/bin/python3
"""Peak memory of tagdump against the size of its input, per shape of value:
a measurement to read, not a test.

    tools/measure_memory.py [BUILD_DIR] [MEGABYTES]      (default: build 20)

Writes one input per shape (an array of that value repeated to about
MEGABYTES), runs BUILD_DIR/tagdump on it with its JSON going to /dev/null,
and prints the peak resident size (/usr/bin/time's maximum RSS) divided by
the input's size.
"""
import os
import subprocess
import sys
import tempfile

SHAPES = [
    ("arrays nested 998 deep", "a" * 997 + "h" * 997),
    ("empty arrays", "ah"),
    ("empty records", "og"),
    ("empty int maps", "qh"),
    ("empty string maps", "bh"),
    ("lists", "lh"),
    ("tiny strings", "y1:a"),
    ("one-field records", "oR0zg"),
    ("nulls", "n"),
    ("ints", "i7"),
]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    tagdump = os.path.join(build, "tagdump")
    with tempfile.TemporaryDirectory() as work:
        print(f"{'shape':<26} {'input MB':>9} {'peak MB':>9} {'ratio':>7}")
        for name, unit in SHAPES:
            path = os.path.join(work, "input.txt")
            # The one-field records name their field by reference to the first string.
            head = "ay1:a" if "R0" in unit else "a"
            count = int(megabytes * 1e6 / len(unit))
            with open(path, "w") as f:
                f.write(head + unit * count + "h")
            size = os.path.getsize(path)
            result = subprocess.run(["/usr/bin/time", "-f", "%M", tagdump, path], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
            peak = int(result.stderr.strip().splitlines()[-1]) * 1024
            status = "" if result.returncode == 0 else f"  (status {result.returncode})"
            print(f"{name:<26} {size / 1e6:>9.1f} {peak / 1e6:>9.1f} {peak / size:>6.1f}x{status}")


if __name__ == "__main__":
    main()
