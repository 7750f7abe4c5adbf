"""Shared pieces of the test network tools: the address table, the port plan,
the country files and process bookkeeping."""

import ipaddress
import os
import signal
import struct
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "countries.txt")

# Every port of the network lies in 21000-21199, away from the program's own
# 9055/9056. 21150-21199 are left to tests for their own clients.
OR_PORT_BASE = 21000  # + relay index (1-based): 21001...
DIR_PORT_BASE = 21100  # + authority index: 21101...
CHECK_CONTROL_PORT = 21050  # the client that up bootstraps to prove the network
CHECK_SOCKS_PORT = 21051
OBFS4_PORT_BASE = 21060  # + relay index: where an obfs4 bridge's obfs4proxy listens
DNS_PORT = 21053
WEB_PORTS = (80, 21080)  # the program probes port 80
TEST_PORTS = range(21150, 21200)

MARKER = ".corvane-testnet"
PIDS = "pids"


class Entry:
    def __init__(self, first, last, cc, nickname, role, bandwidth):
        self.first = first
        self.last = last
        self.cc = cc
        self.nickname = nickname
        self.role = role
        self.bandwidth = bandwidth

    @property
    def address(self):
        return str(self.first)


def read_table(path=TABLE):
    """Reads the address table; raises ValueError naming the bad line."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            try:
                addresses = fields[0]
                if "-" in addresses:
                    a, b = addresses.split("-", 1)
                    first, last = ipaddress.IPv4Address(a), ipaddress.IPv4Address(b)
                else:
                    first = last = ipaddress.IPv4Address(addresses)
                if last < first:
                    raise ValueError("range ends before it starts")
                cc = fields[1].upper() if len(fields) > 1 else "-"
                if cc != "-" and (len(cc) != 2 or not cc.isalpha()):
                    raise ValueError("country must be a two-letter code or -")
                nickname = fields[2] if len(fields) > 2 else ""
                role = fields[3] if len(fields) > 3 else ""
                bw = fields[4] if len(fields) > 4 else "-"
                bandwidth = None if bw == "-" else int(bw)
            except (ValueError, IndexError) as e:
                raise ValueError("%s:%d: %s" % (path, number, e))
            entries.append(Entry(first, last, cc, nickname, role, bandwidth))
    return entries


BRIDGE_ROLES = ("bridge", "obfs4bridge")


def relays(entries):
    """The listed relays, then the bridges: the tors up starts, in that order."""
    return [e for e in entries if e.role in ("auth", "middle", "exit")] + bridges(entries)


def bridges(entries):
    return [e for e in entries if e.role in BRIDGE_ROLES]


def service(entries, role):
    for e in entries:
        if e.role == role:
            return e
    raise ValueError("the table has no %s address" % role)


# --- tor's country files ---------------------------------------------------


def write_tor_geoip(entries, path4, path6):
    """GeoIPFile lines INTIPLOW,INTIPHIGH,CC; the network is IPv4 only, so the
    IPv6 file maps nothing (it keeps tor from loading its default one)."""
    with open(path4, "w") as f:
        f.write("# Corvane test network countries, from countries.txt\n")
        for e in sorted(entries, key=lambda e: e.first):
            if e.cc != "-":
                f.write("%d,%d,%s\n" % (int(e.first), int(e.last), e.cc))
    with open(path6, "w") as f:
        f.write("# Corvane test network: no IPv6 addresses\n")


# --- legacy libGeoIP country database ---------------------------------------
#
# The country edition is a binary trie over the 32 address bits. Node n is
# stored at byte 6n as two 3-byte little-endian records, the branch for bit 0
# and the branch for bit 1. A record below COUNTRY_BEGIN is the index of the
# next node; COUNTRY_BEGIN + id is a leaf with libGeoIP's country id (0 = not
# found). The file ends with 0xFFFFFF and the edition byte (1 = country).

COUNTRY_BEGIN = 16776960
COUNTRY_EDITION = 1


def _prefixes(first, last):
    """The CIDR blocks covering first..last."""
    for net in ipaddress.summarize_address_range(first, last):
        yield int(net.network_address), net.prefixlen


def build_geoip_dat(ranges, info="Corvane test network countries"):
    """ranges: (first, last, country id) with IPv4Address bounds. Returns the
    database as bytes."""
    ordered = sorted(ranges)
    for a, b in zip(ordered, ordered[1:]):
        if b[0] <= a[1]:
            raise ValueError("overlapping ranges in the table: %s-%s and %s-%s" % (a[0], a[1], b[0], b[1]))
    # A node is [child0, child1]; a child is a node index (int, as ("n", i))
    # or a leaf country id (as ("c", id)).
    nodes = [[("c", 0), ("c", 0)]]
    for first, last, cid in ranges:
        for network, plen in _prefixes(first, last):
            if plen == 0:
                raise ValueError("a range covers the whole address space")
            node = 0
            for depth in range(plen):
                bit = (network >> (31 - depth)) & 1
                if depth == plen - 1:
                    nodes[node][bit] = ("c", cid)
                    break
                kind, value = nodes[node][bit]
                if kind == "c":
                    # Split a leaf: both halves keep what it said so far.
                    nodes.append([("c", value), ("c", value)])
                    nodes[node][bit] = ("n", len(nodes) - 1)
                node = nodes[node][bit][1]
    if len(nodes) >= COUNTRY_BEGIN:
        raise ValueError("too many nodes for the country format")
    out = bytearray()
    for pair in nodes:
        for kind, value in pair:
            record = value if kind == "n" else COUNTRY_BEGIN + value
            out += struct.pack("<I", record)[:3]
    out += b"\0\0\0" + info.encode("ascii") + b"\0"
    out += b"\xff\xff\xff" + bytes([COUNTRY_EDITION])
    return bytes(out)


class GeoIPLib:
    """libGeoIP through ctypes: the country ids of codes, and lookups to check
    a database file."""

    def __init__(self):
        import ctypes
        import ctypes.util

        name = ctypes.util.find_library("GeoIP") or "libGeoIP.so.1"
        try:
            self.lib = ctypes.CDLL(name)
        except OSError as e:
            raise RuntimeError("libGeoIP is not installed (Debian package libgeoip1): %s" % e)
        c = ctypes
        self.lib.GeoIP_id_by_code.argtypes = [c.c_char_p]
        self.lib.GeoIP_id_by_code.restype = c.c_int
        self.lib.GeoIP_open.argtypes = [c.c_char_p, c.c_int]
        self.lib.GeoIP_open.restype = c.c_void_p
        self.lib.GeoIP_delete.argtypes = [c.c_void_p]
        self.lib.GeoIP_country_code_by_addr.argtypes = [c.c_void_p, c.c_char_p]
        self.lib.GeoIP_country_code_by_addr.restype = c.c_char_p
        self.lib.GeoIP_database_edition.argtypes = [c.c_void_p]
        self.lib.GeoIP_database_edition.restype = c.c_ubyte

    def country_id(self, cc):
        cid = self.lib.GeoIP_id_by_code(cc.upper().encode("ascii"))
        if cid <= 0:
            raise ValueError("libGeoIP knows no country %s" % cc)
        return cid

    def lookups(self, path, addresses):
        """(edition, {address: code or None}) as libGeoIP reads the file."""
        gi = self.lib.GeoIP_open(path.encode(), 0)
        if not gi:
            raise RuntimeError("GeoIP_open failed on %s" % path)
        try:
            edition = self.lib.GeoIP_database_edition(gi)
            found = {}
            for a in addresses:
                code = self.lib.GeoIP_country_code_by_addr(gi, a.encode())
                found[a] = code.decode() if code else None
            return edition, found
        finally:
            self.lib.GeoIP_delete(gi)


def write_geoip_dat(entries, path, lib=None):
    lib = lib or GeoIPLib()
    ranges = [(e.first, e.last, lib.country_id(e.cc)) for e in entries if e.cc != "-"]
    data = build_geoip_dat(ranges)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def check_geoip_dat(entries, path, lib=None):
    """Every table address must read back as its country, every other
    address as unknown. Returns a list of problems (empty when all is well)."""
    lib = lib or GeoIPLib()
    expect = {}
    for e in entries:
        for a in {e.first, e.last}:
            expect[str(a)] = None if e.cc == "-" else e.cc
            for step in (-1, 1):
                try:
                    probe = a + step
                except ipaddress.AddressValueError:
                    continue
                if not any(x.first <= probe <= x.last for x in entries):
                    expect[str(probe)] = None
    edition, found = lib.lookups(path, sorted(expect))
    problems = []
    if edition != COUNTRY_EDITION:
        problems.append("edition %d, expected %d" % (edition, COUNTRY_EDITION))
    for a, want in sorted(expect.items()):
        if found[a] != want:
            problems.append("%s: %s, expected %s" % (a, found[a], want))
    return problems


# --- network namespace and processes ---------------------------------------


def namespace_leaks():
    """Why the current network namespace could reach beyond loopback (the
    words of tools/setup/netns-check), or "" when it cannot."""
    check = os.path.join(HERE, "..", "setup", "netns-check")
    p = subprocess.run([check], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       universal_newlines=True)
    return "" if p.returncode == 0 else (p.stdout.strip() or "netns-check failed")


def start_time(pid):
    """The kernel's start time of a process (clock ticks since boot), or None
    when it is gone; with the PID it names one process for good."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2 :].split()
    if fields[0] == "Z":
        return None
    return fields[19]


def read_pids(directory):
    """[(name, pid, start time)] recorded by up."""
    result = []
    try:
        with open(os.path.join(directory, PIDS)) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    result.append((parts[0], int(parts[1]), parts[2]))
    except OSError:
        pass
    return result


def record_pid(directory, name, pid):
    stamp = start_time(pid) or "0"
    with open(os.path.join(directory, PIDS), "a") as f:
        f.write("%s %d %s\n" % (name, pid, stamp))


def alive(pid, stamp):
    return start_time(pid) == stamp


def stop_processes(directory, timeout=10.0, quiet=False):
    """Stops the recorded processes by PID (TERM, then KILL after timeout).
    Returns the names of those that would not end."""
    procs = [p for p in read_pids(directory) if alive(p[1], p[2])]
    for name, pid, _ in procs:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + timeout
    left = procs
    while left and time.monotonic() < deadline:
        for _, pid, _ in left:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
        left = [p for p in left if alive(p[1], p[2])]
        if left:
            time.sleep(0.05)
    for name, pid, _ in left:
        if not quiet:
            print("testnet: %s (pid %d) ignored TERM, killing it" % (name, pid))
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    while left and time.monotonic() < deadline:
        left = [p for p in left if alive(p[1], p[2])]
        if left:
            time.sleep(0.05)
    return [p[0] for p in left]


def users_of(directory):
    """[(pid, command line)] of processes other than ours whose arguments name
    a file in directory (a client started through its tor-client, say)."""
    prefix = os.path.abspath(directory) + "/"
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if start_time(int(name)) is None:
            continue
        if any(a.startswith(prefix) for a in args[1:]):
            found.append((int(name), " ".join(args).strip()))
    return found
