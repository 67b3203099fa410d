"""The leftover search: after reads through some route, every file made or changed since a
moment, under the writable folders (/tmp, $HOME, the XDG folders, the build folder), searched
for a holder's data: the ID number (ASCII, UTF-16LE), the name (UTF-8, GBK) and a piece of the
photo's JPEG bytes. A holder of its own each run (a fresh name, number and noise portrait), so
that no other program's files can match. Import it to add routes (the bridge's, for one)."""
import os
import random
import stat

MAX_FILE_BYTES = 64 << 20  # larger files are build outputs and archives, not a read's


def check_character(first17):
    weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    return "10X98765432"[sum(int(d) * w for d, w in zip(first17, weights)) % 11]


def make_holder(sample_card, folder):
    """A card fixture in folder like the sample card, with a holder of this run's: the fixture's
    path and the holder's (name, id_number)."""
    rng = random.SystemRandom()
    name = "".join(chr(rng.randint(0x4E00, 0x9FA5)) for _ in range(3))
    while True:  # a name GBK can spell, as the record's text must
        try:
            name.encode("gbk")
            break
        except UnicodeEncodeError:
            name = "".join(chr(rng.randint(0x4E00, 0x9FA5)) for _ in range(3))
    first17 = "330106" + "1983%02d%02d" % (rng.randint(1, 12), rng.randint(1, 28)) + "%03d" % rng.randint(0, 999)
    id_number = first17 + check_character(first17)
    width, height = 102, 126
    pixels = bytes(rng.getrandbits(8) for _ in range(width * height * 3))
    with open(os.path.join(folder, "portrait.ppm"), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
    for extra in ("fingerprint.bin",):
        with open(os.path.join(sample_card, extra), "rb") as src, open(os.path.join(folder, extra), "wb") as dst:
            dst.write(src.read())
    lines = []
    with open(os.path.join(sample_card, "card.txt"), encoding="utf-8") as f:
        for line in f:
            key = line.split("=")[0].strip()
            if key == "name":
                line = "name = %s\n" % name
            elif key == "id_number":
                line = "id_number = %s\n" % id_number
            lines.append(line)
    path = os.path.join(folder, "card.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)
    return path, name, id_number


def needles(name, id_number, jpeg):
    """What must not be found, by what it is."""
    middle = len(jpeg) // 2
    return [("ID number (ASCII)", id_number.encode("ascii")),
            ("ID number (UTF-16LE)", id_number.encode("utf-16-le")),
            ("name (UTF-8)", name.encode("utf-8")),
            ("name (GBK)", name.encode("gbk")),
            ("photo (JPEG bytes)", jpeg[middle:middle + 48])]


def writable_folders(build_folder):
    home = os.path.expanduser("~")
    folders = ["/tmp", "/var/tmp", "/dev/shm", home, build_folder]
    for variable in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"):
        if os.environ.get(variable, "").startswith("/"):
            folders.append(os.environ[variable])
    return sorted(set(os.path.realpath(f) for f in folders if os.path.isdir(f)))


def search(folders, since, found_needles, allowed=()):
    """(path, what) for each file changed at or after since (a time.time()) that holds a
    needle, but for the allowed paths; links are not followed."""
    allowed = set(os.path.realpath(p) for p in allowed)
    hits = []
    seen = set()
    for top in folders:
        for root, dirs, files in os.walk(top, followlinks=False):
            if root.startswith(("/proc", "/sys")):
                continue
            for name in files:
                path = os.path.join(root, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                if not stat.S_ISREG(st.st_mode) or st.st_size > MAX_FILE_BYTES or max(st.st_mtime, st.st_ctime) < since:
                    continue
                if (st.st_dev, st.st_ino) in seen or os.path.realpath(path) in allowed:
                    continue
                seen.add((st.st_dev, st.st_ino))
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                hits += [(path, what) for what, needle in found_needles if needle in data]
    return hits
