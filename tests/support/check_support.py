"""What the Python checkers share: the tally with its closing line, one
conversion in a directory of its own, and the corpus of real toolchain output.

The tests find this module through PYTHONPATH (tests/support), which CTest
sets for them.
"""
import os
import random
import subprocess

from intelhex import IntelHex

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS_SOURCES = os.path.join(TESTS, "peers")
BLINK_HEX = os.path.join(os.path.dirname(TESTS), "samples", "blink.hex")
LOG = os.path.join("log", "vantorel.dll.log")


class Checks:
    """Counts findings and prints the closing "N passed, N failed" line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL ", what)
        return bool(condition)

    def close(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed or not self.passed else 0


def run_emulated(cmd, cwd=None, env=None):
    """Runs cmd under wine, as subprocess.run with the output captured.

    Now and then, on a loaded machine, wine ends a program with status 1
    before it has written a byte, on either channel; every failure of the
    programs under test says why, so such a run is made once more.
    """
    for attempt in (1, 2):
        done = subprocess.run(cmd, cwd=cwd, capture_output=True, env=env, timeout=300)
        if (done.returncode, done.stdout, done.stderr) != (1, b"", b"") or attempt == 2:
            return done
        print("note: %s ended with status 1 and no output; run again" % " ".join(cmd))


def convert(command, hex_path, rundir, env=None, emulated=False):
    """Runs command HEX out.fbin in rundir, with a log/ directory there.

    Gives the exit status, standard output and error, the log and the output
    file as bytes; the log and the output are None where there is none.
    """
    os.makedirs(os.path.join(rundir, "log"))
    cmd = command + [hex_path, "out.fbin"]
    done = (run_emulated(cmd, rundir, env) if emulated else
            subprocess.run(cmd, cwd=rundir, capture_output=True, env=env, timeout=300))
    result = {"exit": done.returncode, "out": done.stdout, "err": done.stderr}
    for name, path in (("log", LOG), ("fbinary", "out.fbin")):
        full = os.path.join(rundir, path)
        result[name] = open(full, "rb").read() if os.path.exists(full) else None
    return result


# --- The corpus -------------------------------------------------------------

class CorpusError(Exception):
    pass


def run(cmd, cwd):
    done = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise CorpusError("%s failed (%d): %s" % (" ".join(cmd), done.returncode, done.stderr.strip()))
    return done.stdout


def blob(seed, size):
    return random.Random(seed).randbytes(size)


def binary_to_hex(workdir, name, data, address):
    bin_path = os.path.join(workdir, name + ".bin")
    with open(bin_path, "wb") as f:
        f.write(data)
    hex_path = os.path.join(workdir, name + ".hex")
    run(["arm-none-eabi-objcopy", "-I", "binary", "-O", "ihex",
         "--change-addresses", "0x%x" % address, bin_path, hex_path], workdir)
    return hex_path


def without_end_and_start(path):
    """The records of a file that is to be followed by another one."""
    with open(path) as f:
        return "".join(l for l in f if l[7:9] not in ("01", "03", "05"))


def build_corpus(workdir):
    """[(name, path)] of the toolchain files, each followed by its srec_cat re-emissions."""
    src = PEERS_SOURCES
    base = []

    run(["arm-none-eabi-as", "-o", "cortex_m.o", os.path.join(src, "cortex_m.s")], workdir)
    run(["arm-none-eabi-ld", "-e", "reset_handler", "-Ttext=0x08000000",
         "--section-start=.crossing=0x0800ffd0", "--section-start=.ram_block=0x20000000",
         "-o", "cortex_m.elf", "cortex_m.o"], workdir)
    run(["arm-none-eabi-objcopy", "-O", "ihex", "cortex_m.elf", "cortex_m.hex"], workdir)
    base.append(("arm: cortex_m.s", os.path.join(workdir, "cortex_m.hex")))

    run(["avr-as", "-mmcu=atmega128", "-o", "avr_boot.o", os.path.join(src, "avr_boot.s")], workdir)
    run(["avr-ld", "-mavr51", "-e", "reset", "-Ttext=0", "--section-start=.fartable=0xfff6",
         "--section-start=.boot=0x1fc00", "-o", "avr_boot.elf", "avr_boot.o"], workdir)
    run(["avr-objcopy", "-O", "ihex", "-j", ".vectors", "-j", ".text", "-j", ".fartable",
         "-j", ".boot", "avr_boot.elf", "avr_boot.hex"], workdir)
    base.append(("avr: avr_boot.s", os.path.join(workdir, "avr_boot.hex")))

    run(["sdcc", "-mmcs51", "-o", "mcs51_timer.ihx", os.path.join(src, "mcs51_timer.c")], workdir)
    base.append(("8051: sdcc mcs51_timer.c", os.path.join(workdir, "mcs51_timer.ihx")))

    base.append(("sample: samples/blink.hex", BLINK_HEX))

    blobs = [  # (name, seed, size, address, what it covers)
        ("blob_16mib", 1, 70000, 0x00FFF800),   # across 16 MiB and two 64 KiB boundaries
        ("blob_1mib", 2, 300, 0x000FFF80),      # segment addressing giving way to linear at 1 MiB
        ("blob_odd", 3, 0x777, 0x00012345),     # odd start and length, segment addressing
        ("blob_top", 4, 256, 0xFFFFFF00),       # up to the last address
    ]
    for name, seed, size, address in blobs:
        base.append(("objcopy -I binary: %s at 0x%08x" % (name, address),
                     binary_to_hex(workdir, name, blob(seed, size), address)))

    # Two files joined, as a merge step does: the first loses its end and start records.
    patch = binary_to_hex(workdir, "patch", blob(5, 0x101), 0x08020000)
    joined = os.path.join(workdir, "joined_out_of_order.hex")
    with open(joined, "w") as f, open(os.path.join(workdir, "cortex_m.hex")) as app:
        f.write(without_end_and_start(patch) + app.read())
    base.append(("joined: patch at 0x08020000, then cortex_m", joined))

    head = binary_to_hex(workdir, "head", blob(6, 0x100), 0x08030000)
    tail = binary_to_hex(workdir, "tail", blob(7, 0x81), 0x08030100)
    adjacent = os.path.join(workdir, "joined_adjacent.hex")
    with open(adjacent, "w") as f, open(tail) as t:
        f.write(without_end_and_start(head) + t.read())
    base.append(("joined: 0x08030000 then 0x08030100", adjacent))

    corpus = []
    for name, path in base:
        corpus.append((name, path))
        image = IntelHex(path).todict()
        image.pop("start_addr", None)
        top = max(image)
        variants = [("records of 7", ["-obs=7"]), ("records of 255", ["-obs=255"])]
        if len(image) <= 0x1000:
            variants.append(("records of 1", ["-obs=1"]))
        if top < 0xF0000:
            variants.append(("02 segment addressing", ["-address-length=3", "-obs=16"]))
        if top < 0x10000:
            variants.append(("16-bit addressing", ["-address-length=2"]))
        for label, options in variants:
            out = os.path.join(workdir, "%d.hex" % len(corpus))
            run(["srec_cat", path, "-intel", "-o", out, "-intel"] + options, workdir)
            corpus.append(("%s | srec_cat %s" % (name, label), out))
    return corpus
