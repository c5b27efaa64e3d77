"""The lossy-network bed: two network namespaces joined through a virtual wire.

    ns <tag>a (the library)                         ns <tag>b (the test receiver)
    tap0 198.18.0.1/24 -- vde_switch A == wirefilter == vde_switch B -- tap0 198.18.0.2/24

Each namespace has its own vde_switch with a tap inside it; one wirefilter joins the two switches
and adds the delay and jitter (this kernel has no netem). Loss comes from nftables: an input chain
in each namespace drops arriving UDP packets, so media loses packets on the way to the receiver
and NACKs, receiver reports and ARQ packets lose them on the way back, each direction with its own
conntrack state (bursts). TCP (the HTTPS handshake and the TLS control channel) is never dropped.
The taps use the benchmarking range 198.18.0.0/24 and neither namespace has a default route, so
nothing leaves the namespaces the bed made.

Every object carries the tag "lmnetem<pid>"; `Bed.down()` removes them (processes by their pid
files, then the namespaces), and `remove_stale()` removes what a killed run of an earlier pid left.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import time

PREFIX = "lmnetem"
WORK_ROOT = "/tmp"
CLIENT_ADDR = "198.18.0.1"
RECEIVER_ADDR = "198.18.0.2"
TAP = "tap0"
MEDIA_PORT = 2222  # the receiver's UDP media port; everything the client sends over UDP goes there
TOOLS = ("ip", "nft", "vde_switch", "wirefilter")
TABLE = "lumora_netem"
PYTHON = "/usr/bin/python3"
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probe.py")


# ip and nft live in the system folders, which a user's PATH may leave out.
for _folder in ("/usr/sbin", "/sbin"):
    if _folder not in os.environ.get("PATH", "").split(os.pathsep):
        os.environ["PATH"] = os.environ.get("PATH", "") + os.pathsep + _folder


class BedError(RuntimeError):
    """The bed cannot be built or driven (not root, a tool missing, a command failing)."""


def need_tools():
    if os.geteuid() != 0:
        raise BedError("the netem bed needs root (network namespaces, taps, nftables)")
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        raise BedError("missing %s (scripts/deps installs nftables and vde2)" % ", ".join(missing))


def run(args, check=True, timeout=20):
    try:
        done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as late:
        raise BedError("%s did not end within %d s" % (" ".join(args), timeout)) from late
    except FileNotFoundError as missing:
        raise BedError("%s is missing" % args[0]) from missing
    if check and done.returncode != 0:
        raise BedError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                               done.stderr.strip()))
    return done


def namespaces():
    out = run(["ip", "-j", "netns", "list"], check=False).stdout.strip()
    try:
        return [entry["name"] for entry in json.loads(out or "[]")]
    except ValueError:
        return []


def _pid_alive(pid):
    """True while pid runs (a zombie waiting for its parent counts as gone)."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def _read_pid(path):
    """The pid a daemon wrote into `path`, or None while the file is missing or not yet written."""
    try:
        with open(path) as handle:
            text = handle.read().strip()
    except FileNotFoundError:
        return None
    return int(text) if text.isdigit() else None


def _kill_pidfile(path):
    """Ends the process named in a pid file (TERM, then KILL after a second); True if one ran."""
    try:
        pid = _read_pid(path)
    except OSError:
        return False
    if pid is None or pid <= 1 or not _pid_alive(pid):
        return False
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return False
    deadline = time.monotonic() + 1.0
    while _pid_alive(pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    if _pid_alive(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return True


def _remove_tag(tag):
    """Removes every object of one tag: processes by pid file, namespaces, the work folder."""
    work = os.path.join(WORK_ROOT, tag)
    if os.path.isdir(work):
        for name in sorted(os.listdir(work)):
            if name.endswith(".pid"):
                _kill_pidfile(os.path.join(work, name))
    for ns in namespaces():
        if ns in (tag + "a", tag + "b"):
            # Processes still inside (a driver or receiver of a killed run) go with a KILL.
            pids = run(["ip", "netns", "pids", ns], check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
            run(["ip", "netns", "del", ns], check=False)
    shutil.rmtree(work, ignore_errors=True)


def _tag_pid(name):
    rest = name[len(PREFIX):].rstrip("ab")
    return int(rest) if rest.isdigit() else None


def remove_stale():
    """Removes the bed objects of runs whose process is gone; the tags it removed."""
    tags = set()
    for ns in namespaces():
        if ns.startswith(PREFIX):
            tags.add(ns.rstrip("ab"))
    if os.path.isdir(WORK_ROOT):
        for name in os.listdir(WORK_ROOT):
            if name.startswith(PREFIX) and _tag_pid(name) is not None:
                tags.add(name)
    removed = []
    for tag in sorted(tags):
        pid = _tag_pid(tag)
        if pid is not None and pid != os.getpid() and _pid_alive(pid):
            continue  # a bed another live run owns
        _remove_tag(tag)
        removed.append(tag)
    return removed


def leftovers(tag, pids=()):
    """What of one tag is still there: its namespaces, its work folder, and which of pids (the
    bed's daemons) still run."""
    left = [ns for ns in namespaces() if ns in (tag + "a", tag + "b")]
    work = os.path.join(WORK_ROOT, tag)
    if os.path.isdir(work):
        left.append(work)
    left += ["process %d" % pid for pid in pids if _pid_alive(pid)]
    return left


class Condition:
    """One network condition: loss (none, random per mille, or bursts) and delay per direction."""

    def __init__(self, name, loss_permille=0, burst=None, delay_ms=0, jitter_ms=0):
        self.name = name
        self.loss_permille = loss_permille
        self.burst = burst  # (run length, 1-in-N start chance) or None
        self.delay_ms = delay_ms
        self.jitter_ms = jitter_ms

    def describe(self):
        parts = []
        if self.loss_permille:
            parts.append("%.1f %% random UDP loss each way" % (self.loss_permille / 10))
        if self.burst:
            parts.append("bursts of %d UDP packets (start 1 in %d) each way" % self.burst)
        if self.delay_ms:
            parts.append("RTT %d +- %d ms" % (2 * self.delay_ms, 2 * self.jitter_ms))
        return ", ".join(parts) or "clean"

    def as_dict(self):
        return {"name": self.name, "loss_permille": self.loss_permille,
                "burst": list(self.burst) if self.burst else None, "delay_ms": self.delay_ms,
                "jitter_ms": self.jitter_ms, "description": self.describe()}


CONDITIONS = [
    Condition("clean"),
    Condition("loss1", loss_permille=10),
    Condition("loss5", loss_permille=50),
    Condition("loss10", loss_permille=100),
    # A burst starts at 1 in 150 packets and takes 3: about 2 % lost, in runs of 3.
    Condition("burst3", burst=(3, 150)),
    Condition("rtt10", delay_ms=5, jitter_ms=1),
    Condition("rtt60", delay_ms=30, jitter_ms=5),
    Condition("loss5_rtt10", loss_permille=50, delay_ms=5, jitter_ms=1),
]


def loss_rules(condition):
    """The nft rules of the loss chain for one condition (arriving UDP only)."""
    if condition.loss_permille:
        return ["meta l4proto udp numgen random mod 1000 < %d counter drop" %
                condition.loss_permille]
    if condition.burst:
        run_length, chance = condition.burst
        rules = []
        # A state machine in the flow's conntrack mark: a burst start sets mark 1, each further
        # packet of the run moves it up, the last one clears it. Looked at from the end of the
        # run backwards, so that one packet moves the state by one step only.
        rules.append("meta l4proto udp ct mark %d ct mark set 0 counter drop" % (run_length - 1))
        for state in range(run_length - 2, 0, -1):
            rules.append("meta l4proto udp ct mark %d ct mark set %d counter drop" %
                         (state, state + 1))
        rules.append("meta l4proto udp numgen random mod %d < 1 ct mark set 1 counter drop" %
                     chance)
        return rules
    return []


class Bed:
    """One bed: `up()`, then `impair(condition)` / `clear()` any number of times, `down()`."""

    def __init__(self):
        self.tag = "%s%d" % (PREFIX, os.getpid())
        self.ns_client = self.tag + "a"
        self.ns_receiver = self.tag + "b"
        self.work = os.path.join(WORK_ROOT, self.tag)
        self.mgmt = os.path.join(self.work, "wirefilter.mgmt")
        self.is_up = False
        self.daemon_pids = []  # the vde switches' and the wirefilter's, once they run
        self.removed_stale = []  # tags of killed runs whose objects up() removed

    # ---- life -------------------------------------------------------------------------------
    def up(self):
        need_tools()
        self.removed_stale = remove_stale()
        os.makedirs(self.work, exist_ok=True)
        self.is_up = True  # from here on down() has something to remove
        for ns, addr, side in ((self.ns_client, CLIENT_ADDR, "a"),
                               (self.ns_receiver, RECEIVER_ADDR, "b")):
            run(["ip", "netns", "add", ns])
            run(["ip", "-n", ns, "link", "set", "lo", "up"])
            run(["ip", "-n", ns, "tuntap", "add", "dev", TAP, "mode", "tap"])
            run(["ip", "netns", "exec", ns, "vde_switch", "-d", "-s",
                 os.path.join(self.work, "switch_" + side), "-t", TAP, "-p",
                 os.path.join(self.work, "switch_%s.pid" % side)])
            run(["ip", "-n", ns, "addr", "add", addr + "/24", "dev", TAP])
            run(["ip", "-n", ns, "link", "set", TAP, "up"])
            self._nft(ns, ["add", "table", "inet", TABLE])
            self._nft(ns, ["add", "chain", "inet", TABLE, "input",
                           "{ type filter hook input priority 0; policy accept; }"])
            self._nft(ns, ["add", "counter", "inet", TABLE, "udp_in"])
            self._nft(ns, ["add", "rule", "inet", TABLE, "input", "iifname", TAP, "meta",
                           "l4proto", "udp", "counter", "name", "udp_in"])
            self._nft(ns, ["add", "chain", "inet", TABLE, "loss"])
            self._nft(ns, ["add", "rule", "inet", TABLE, "input", "iifname", TAP, "jump", "loss"])
        self._wait_for(lambda: all(os.path.exists(os.path.join(self.work, "switch_%s" % s, "ctl"))
                                   for s in "ab"), "the vde switches")
        run(["wirefilter", "-v", "%s:%s" % (os.path.join(self.work, "switch_a"),
                                            os.path.join(self.work, "switch_b")),
             "-M", self.mgmt, "--daemon", "--pidfile", os.path.join(self.work, "wirefilter.pid")])
        self._wait_for(lambda: os.path.exists(self.mgmt), "the wirefilter's management socket")
        # A daemon writes its pid file after it has detached, so the file may exist and still be
        # empty for a moment on a loaded machine.
        for name in ("switch_a.pid", "switch_b.pid", "wirefilter.pid"):
            path = os.path.join(self.work, name)
            self._wait_for(lambda: _read_pid(path) is not None, "the pid in " + name)
            self.daemon_pids.append(_read_pid(path))
        self._wait_for(self._reachable, "a packet from one namespace to the other", timeout=10)

    def down(self):
        """Removes everything of this bed; safe to call more than once and from a signal."""
        if not self.is_up:
            return
        self.is_up = False
        _remove_tag(self.tag)

    def __enter__(self):
        try:
            self.up()
        except BaseException:
            self.down()
            raise
        return self

    def __exit__(self, *exc):
        self.down()

    # ---- conditions -------------------------------------------------------------------------
    def impair(self, condition):
        for ns in (self.ns_client, self.ns_receiver):
            self._nft(ns, ["flush", "chain", "inet", TABLE, "loss"])
            for rule in loss_rules(condition):
                self._nft(ns, ["add", "rule", "inet", TABLE, "loss"] + rule.split())
        if condition.delay_ms:
            self._wirefilter("delay %d+%d" % (condition.delay_ms, condition.jitter_ms))
        else:
            self._wirefilter("delay 0")

    def clear(self):
        self.impair(Condition("clean"))

    def udp_in(self, ns):
        """(packets, bytes) of UDP that arrived at a namespace's tap, before any loss."""
        out = self._nft(ns, ["-j", "list", "counter", "inet", TABLE, "udp_in"]).stdout
        for item in json.loads(out).get("nftables", []):
            if "counter" in item:
                return item["counter"]["packets"], item["counter"]["bytes"]
        raise BedError("no udp_in counter in %s" % ns)

    def dropped(self, ns):
        """Packets the loss chain of a namespace dropped (the sum of its rule counters)."""
        out = self._nft(ns, ["-j", "list", "chain", "inet", TABLE, "loss"]).stdout
        total = 0
        for item in json.loads(out).get("nftables", []):
            for expr in item.get("rule", {}).get("expr", []):
                if "counter" in expr:
                    total += expr["counter"]["packets"]
        return total

    def exec_args(self, ns):
        return ["ip", "netns", "exec", ns]

    # ---- helpers ----------------------------------------------------------------------------
    def _nft(self, ns, args):
        return run(["ip", "netns", "exec", ns, "nft"] + args)

    def _wirefilter(self, command):
        """One command on the wirefilter's management socket (the change holds both ways)."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
            conn.settimeout(5)
            conn.connect(self.mgmt)
            self._read_prompt(conn)
            conn.sendall((command + "\n").encode())
            reply = self._read_prompt(conn)
        if b"1000 Success" not in reply:
            raise BedError("wirefilter refused %r: %r" % (command, reply[-200:]))

    @staticmethod
    def _read_prompt(conn):
        reply = b""
        while not reply.endswith(b"$ ") and len(reply) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                break
            reply += chunk
        return reply

    def rtt_ms(self, count=20):
        """Round trips of `count` UDP probes from the client's namespace to the receiver's (the
        ones answered within a second), in ms."""
        echo = subprocess.Popen(self.exec_args(self.ns_receiver) + [
            PYTHON, PROBE, "echo", RECEIVER_ADDR, str(count)], stdout=subprocess.PIPE, text=True)
        try:
            ready = echo.stdout.readline()
            if not ready.startswith("ready"):
                raise BedError("the probe echo did not start")
            done = run(self.exec_args(self.ns_client) + [PYTHON, PROBE, "ping", RECEIVER_ADDR,
                                                         str(count)], timeout=count + 10)
            return json.loads(done.stdout)
        finally:
            echo.kill()
            echo.wait(timeout=5)

    def _reachable(self):
        try:
            return len(self.rtt_ms(count=1)) == 1
        except BedError:
            return False

    @staticmethod
    def _wait_for(predicate, what, timeout=5.0):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise BedError("timed out waiting for %s" % what)
            time.sleep(0.05)
