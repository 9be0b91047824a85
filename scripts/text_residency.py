#!/usr/bin/env python3
"""Which pages of a running program's code are resident, and whose code they hold.

Reads the present bits of the executable's r-xp mapping from
/proc/PID/pagemap (root only: others read zeros), maps every page back to
the executable's addresses through its LOAD segments, and names what lies on
it from the linker's map file (the build writes kovanleth.map beside the
program) or, without one, from the symbols. The kernel maps the cached pages
around a touched page (fault-around, 64 KiB windows), so code that never
runs is resident as soon as code near it runs: the report shows, per object
file, its code, how much of it is resident, and which 64 KiB windows hold it.

  scripts/text_residency.py PID EXECUTABLE [MAP]
  scripts/text_residency.py --ran CALLGRIND_OUT EXECUTABLE [MAP]

With --ran it reads instead which of the executable's functions ran at all in
a callgrind run (valgrind --tool=callgrind --demangle=no) and shows the same
tables for the pages and 64 KiB windows that hold them: the code a watching
window needs, however its objects are laid out.
"""
import collections
import re
import struct
import subprocess
import sys

PAGE = 4096
WINDOW = 64 * 1024


def text_mapping(pid, executable):
    """(start, end, file offset) of the executable's r-xp mapping."""
    import os
    real = os.path.realpath(executable)
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 6 and fields[1] == "r-xp" and os.path.realpath(fields[5]) == real:
                start, end = (int(x, 16) for x in fields[0].split("-"))
                return start, end, int(fields[2], 16)
    sys.exit(f"text_residency: {executable} is not mapped executable in process {pid}")


def present_pages(pid, start, end):
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        pagemap.seek(start // PAGE * 8)
        data = pagemap.read((end - start) // PAGE * 8)
    entries = struct.unpack(f"<{len(data) // 8}Q", data)
    if not any(entries):
        sys.exit("text_residency: no page reads as present: run as root")
    return [bool(entry >> 63) for entry in entries]


def load_segments(executable):
    """[(file offset, vaddr, file size)] of the LOAD segments."""
    out = subprocess.run(["readelf", "-lW", executable], capture_output=True, text=True, check=True).stdout
    segments = []
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            segments.append((int(fields[1], 16), int(fields[2], 16), int(fields[4], 16)))
    return segments


def object_ranges(map_file):
    """[(vaddr, size, object)] of the code in the linker's map file."""
    ranges = []
    pending = None
    section = re.compile(r"^ (\.text\S*|\.text)\s*(0x[0-9a-f]+)?\s*(0x[0-9a-f]+)?\s*(\S+)?$")
    with open(map_file) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if pending is not None:
                fields = line.split()
                if len(fields) >= 3 and fields[0].startswith("0x"):
                    ranges.append((int(fields[0], 16), int(fields[1], 16), fields[2]))
                pending = None
                continue
            match = section.match(line)
            if not match:
                continue
            if match.group(2) is None:
                pending = match.group(1)  # a long section name: the figures follow on the next line
                continue
            if match.group(4):
                ranges.append((int(match.group(2), 16), int(match.group(3), 16), match.group(4)))
    return [r for r in ranges if r[1] > 0 and r[0] > 0]


def functions_that_ran(callgrind_out, executable):
    """Mangled names of the executable's functions with any cost in a callgrind run."""
    import os
    real = os.path.realpath(executable)
    objects, functions = {}, {}
    ran = set()
    current_object = current_function = None
    named = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
    with open(callgrind_out) as lines:
        for line in lines:
            match = named.match(line.rstrip("\n"))
            if match:
                kind, number, name = match.groups()
                table = objects if kind.endswith("ob") else functions
                if name is not None:
                    table[number] = name
                if kind == "ob":
                    current_object = objects.get(number)
                elif kind == "fn":
                    current_function = functions.get(number)
                continue
            if line[:1].isdigit() or line[:1] in "+-*":
                if current_object and current_function and os.path.realpath(current_object) == real:
                    ran.add(current_function)
    return ran


def symbol_pages(executable, names):
    """Page addresses that hold the code of the named functions."""
    out = subprocess.run(["nm", "-S", "--defined-only", executable], capture_output=True, text=True,
                         check=True).stdout
    pages = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwW" and fields[3] in names:
            start, size = int(fields[0], 16), int(fields[1], 16)
            pages.update(range(start // PAGE * PAGE, start + max(size, 1), PAGE))
    return pages


def short_object(name):
    # ".../libstats.a(trim_check.cpp.o)" -> "stats/trim_check"; system objects by their file.
    match = re.search(r"lib(\w+)\.a\((\w+)\.cpp\.o\)", name)
    if match:
        return f"{match.group(1)}/{match.group(2)}"
    match = re.search(r"/([\w.+-]+)\.cpp\.o$", name)
    if match:
        return match.group(1)
    return re.sub(r".*/", "", name)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    ran = sys.argv[1] == "--ran"
    args = sys.argv[2:] if ran else sys.argv[1:]
    if len(args) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    source, executable = args[0], args[1]
    map_file = args[2] if len(args) == 3 else executable + ".map"
    if ran:
        names = functions_that_ran(source, executable)
        resident_pages = symbol_pages(executable, names)
        code = [(v, s) for v, s, _ in object_ranges(map_file)]
        first = min(v for v, _ in code) // PAGE * PAGE
        last = max(v + s for v, s in code)
        present = [first + i * PAGE in resident_pages for i in range((last - first + PAGE - 1) // PAGE)]
        print(f"{len(names)} functions of the program ran")
    else:
        start, end, offset = text_mapping(source, executable)
        present = present_pages(source, start, end)
        segments = load_segments(executable)

        def vaddr_of(page_index):
            file_offset = offset + page_index * PAGE
            for seg_offset, seg_vaddr, seg_size in segments:
                if seg_offset <= file_offset < seg_offset + seg_size:
                    return seg_vaddr + file_offset - seg_offset
            return None

        resident_pages = {vaddr_of(index) // PAGE * PAGE for index, is_present in enumerate(present) if is_present}

    ranges = object_ranges(map_file)
    per_object = collections.OrderedDict()
    windows = collections.defaultdict(collections.Counter)
    for vaddr, size, name in ranges:
        key = short_object(name)
        total, resident = per_object.get(key, (0, 0))
        here = 0
        for byte_page in range(vaddr // PAGE * PAGE, vaddr + size, PAGE):
            lo, hi = max(vaddr, byte_page), min(vaddr + size, byte_page + PAGE)
            if byte_page in resident_pages:
                here += hi - lo
            windows[byte_page // WINDOW][key] += hi - lo
        per_object[key] = (total + size, resident + here)

    mapped_kib = len(present) * PAGE / 1024
    resident_kib = sum(present) * PAGE / 1024
    what = "pages holding code that ran" if ran else "resident"
    print(f"code {mapped_kib:.0f} KiB, {what} {resident_kib:.0f} KiB ({sum(present)} of {len(present)} pages)")
    print(f"{'object':40} {'code KiB':>9} {'resident KiB':>13}")
    groups = collections.Counter()
    group_resident = collections.Counter()
    for key, (total, resident) in sorted(per_object.items(), key=lambda item: -item[1][0]):
        group = key.split("/")[0] if "/" in key else "other"
        groups[group] += total
        group_resident[group] += resident
        if total >= 2048:
            print(f"{key:40} {total / 1024:9.1f} {resident / 1024:13.1f}")
    print()
    print(f"{'library':40} {'code KiB':>9} {'resident KiB':>13}")
    for group, total in groups.most_common():
        print(f"{group:40} {total / 1024:9.1f} {group_resident[group] / 1024:13.1f}")
    print()
    print("64 KiB windows (resident pages of 16; the largest objects in each)")
    for window in sorted(windows):
        pages = sum(1 for p in range(16) if window * WINDOW + p * PAGE in resident_pages)
        top = ", ".join(f"{k} {v / 1024:.0f}K" for k, v in windows[window].most_common(4))
        print(f"  {window * WINDOW:#08x} {pages:2}/16  {top}")


if __name__ == "__main__":
    main()
