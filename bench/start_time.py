#!/usr/bin/env python3
"""kesto --version against a C++ hello: the CPU time (user + system) of a whole run, start and
exit included, the two taken in turn in each round; the median of the rounds' ratios and their
spread. Usage: bench/start_time.py BUILD_BIN_FOLDER [ROUNDS (20)] [RUNS A ROUND (50)]"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile


def cpu_seconds(command, runs):
    """The CPU seconds one run of command takes, on the average of runs."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) / runs


def main():
    folder = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    with tempfile.TemporaryDirectory() as scratch:
        # The floor: a C++ program that prints a line, built as kesto is (g++ -O2, the shared
        # C++ run-time), with no run path.
        hello = os.path.join(scratch, "hello")
        source = hello + ".cpp"
        with open(source, "w") as f:
            f.write('#include <iostream>\nint main() { std::cout << "kesto 1.0.0.1\\n"; }\n')
        subprocess.run(["g++", "-O2", source, "-o", hello], check=True)
        kesto = [os.path.join(folder, "kesto"), "--version"]
        ratios, ours, floors = [], [], []
        cpu_seconds(kesto, 5)
        cpu_seconds([hello], 5)
        for _ in range(rounds):
            a = cpu_seconds(kesto, runs)
            b = cpu_seconds([hello], runs)
            ours.append(a)
            floors.append(b)
            ratios.append(a / b if b > 0 else float("inf"))
    ms = lambda values: f"{statistics.median(values) * 1000:.2f} ms [{min(values) * 1000:.2f}, {max(values) * 1000:.2f}]"
    print(f"kesto --version {ms(ours)}; C++ hello {ms(floors)}; "
          f"ratio {statistics.median(ratios):.2f} [{min(ratios):.2f}, {max(ratios):.2f}] over {rounds} rounds of {runs} runs")


if __name__ == "__main__":
    main()
