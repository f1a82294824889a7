"""pmctl serve found on the network by the clients labs use, inside two network namespaces the
test makes: a server and a client "host" joined by a veth pair, each with its own D-Bus and
avahi-daemon. pmctl serve runs on the server with a unit of the stand-in; avahi-browse,
python3-zeroconf, `lxi discover -m`, `lxi scpi` and pyvisa run on the client.

Nothing reaches the machine's own network: the veth pair is made inside the namespaces, which have
no route out, and a capture on every interface of the machine's namespace must see no mDNS or
packet of the test's subnet. Needs root and `ip netns`; skipped otherwise.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import SOURCE_DIR, UNIT, private_copy, service_environment

HERE = os.path.join(SOURCE_DIR, "tests", "serve", "netns")
PY = "/usr/bin/python3"  # Debian's, where python3-zeroconf and pyvisa live
IFACE = "mdns0"  # the veth end in each namespace, the one interface avahi-daemon uses there
NET = "198.51.100"  # a documentation range, so that the capture's filter matches nothing else
SERVER_ADDRESS = f"{NET}.1"
CLIENT_ADDRESS = f"{NET}.2"
SCPI_PORT, HTTP_PORT = 5025, 8080
NAME = "KVT T0 SIM000000001"  # as *IDN? names the stand-in's unit
TYPES = ("_scpi-raw._tcp", "_lxi._tcp", "_http._tcp")

# A command "on a host": inside its network namespace, with a host name of its own (avahi-daemon
# takes it) and the namespace's own directory over /run, where D-Bus and avahi-daemon keep their
# sockets, so that every program finds "the system bus" at its usual path.
WRAP = ('set -e; hostname "$1"; mount --bind "$2" /run; '
        'if [ -d /etc/avahi/services ]; then mount --bind "$3" /etc/avahi/services; fi; '
        'export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket; unset DBUS_SESSION_BUS_ADDRESS; '
        'shift 3; exec "$@"')


def wait_for(condition, seconds, what):
    """Polls `condition` until it gives something true; fails saying `what` after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        assert time.monotonic() < deadline, f"{what} within {seconds} s"
        time.sleep(0.1)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Host:
    """One namespace: runs commands there, and keeps the processes it started in the background."""

    def __init__(self, network, role, hostname):
        self.network, self.hostname = network, hostname
        self.ns = f"pmd{os.getpid()}-{role}"
        self.run_dir = os.path.join(network.folder, role, "run")
        os.makedirs(os.path.join(self.run_dir, "dbus"))
        os.makedirs(os.path.join(self.run_dir, "avahi-daemon"))

    def argv(self, *command):
        return ["ip", "netns", "exec", self.ns, "unshare", "--mount", "--uts", "--propagation", "private", "--",
                "/bin/sh", "-c", WRAP, "sh", self.hostname, self.run_dir, self.network.empty, *command]

    def run(self, *command, timeout=20):
        return subprocess.run(self.argv(*command), capture_output=True, text=True, timeout=timeout)

    def run_together(self, *commands, then):
        """Runs the commands side by side while `then()` runs here; their results, in order."""
        processes = [subprocess.Popen(self.argv(*command), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                     for command in commands]
        try:
            then()
        finally:
            results = []
            for command, process in zip(commands, processes):
                out, err = process.communicate(timeout=30)
                results.append(subprocess.CompletedProcess(command, process.returncode, out, err))
        return results

    def start(self, name, *command, env=None):
        """Starts a command in the background; its output goes to NAME.out and NAME.err."""
        return self.network.start(name, self.argv(*command), env)


class Network:
    def __init__(self, folder):
        self.folder = folder
        self.empty = os.path.join(folder, "empty")
        os.makedirs(self.empty)
        self.processes = []  # (name, Popen), in start order
        self.namespaces = []

    def log(self, name, stream="err"):
        return read(os.path.join(self.folder, f"{name}.{stream}"))

    def start(self, name, argv, env=None):
        # pdeathsig: should the test itself be killed, the kernel still stops what it started.
        with open(os.path.join(self.folder, f"{name}.out"), "wb") as out, \
                open(os.path.join(self.folder, f"{name}.err"), "wb") as err:
            process = subprocess.Popen(["setpriv", "--pdeathsig", "TERM", *argv], stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, env=env)
        self.processes.append((name, process))
        return process

    def stop(self, process):
        """SIGTERM, SIGKILL after 3 s; the exit code."""
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=3)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return process.returncode

    def stop_all(self):
        for _, process in reversed(self.processes):
            self.stop(process)

    def add_namespace(self, host):
        subprocess.run(["ip", "netns", "add", host.ns], check=True)
        self.namespaces.append(host.ns)

    def delete_namespaces(self):
        for ns in self.namespaces:
            remove_namespace(ns)


def remove_namespace(ns):
    pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
    for pid in pids:  # nothing should be left; a process that is gets no say
        os.kill(int(pid), signal.SIGKILL)
    subprocess.run(["ip", "netns", "del", ns], check=False)


def remove_stale_namespaces():
    """Namespaces of an earlier run that was killed before it could delete them."""
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    for ns in re.findall(r"^(pmd(\d+)-(?:srv|cli))\b", listing, re.M):
        if not os.path.exists(f"/proc/{ns[1]}"):
            remove_namespace(ns[0])


def packets(pcap):
    return len(subprocess.run(["tcpdump", "-n", "-r", pcap], capture_output=True, text=True).stdout.splitlines())


def prerequisites():
    if os.geteuid() != 0:
        return "needs root (network namespaces, mounts)"
    if subprocess.run(["ip", "netns", "list"], capture_output=True).returncode != 0:
        return "ip netns is not available"
    missing = [c for c in ("unshare", "setpriv", "dbus-daemon", "avahi-daemon", "avahi-browse", "avahi-publish",
                           "lxi", "tcpdump") if shutil.which(c) is None]
    return "missing: " + " ".join(missing) if missing else None


@pytest.fixture(scope="module")
def network(tmp_path_factory):
    """Two hosts joined by a veth pair, their daemons running, and the captures that watch them."""
    why = prerequisites()
    if why:
        pytest.skip(why)
    remove_stale_namespaces()
    net = Network(str(tmp_path_factory.mktemp("netns")))
    net.server, net.client = Host(net, "srv", "pm-server"), Host(net, "cli", "pm-client")
    try:
        for host in (net.server, net.client):
            net.add_namespace(host)
        # Made inside the server's namespace, its peer moved straight to the client's: the pair
        # never exists in the machine's namespace.
        subprocess.run(["ip", "-n", net.server.ns, "link", "add", IFACE, "type", "veth", "peer", "name", IFACE,
                        "netns", net.client.ns], check=True)
        for host, address in ((net.server, SERVER_ADDRESS), (net.client, CLIENT_ADDRESS)):
            subprocess.run(["ip", "-n", host.ns, "addr", "add", f"{address}/24", "dev", IFACE], check=True)
            subprocess.run(["ip", "-n", host.ns, "link", "set", "lo", "up"], check=True)
            subprocess.run(["ip", "-n", host.ns, "link", "set", IFACE, "multicast", "on", "up"], check=True)
        # Every interface of the machine's namespace, and, as a proof that the capture works, the
        # server's veth end, where the traffic must be.
        net.start("leak-guard", ["tcpdump", "-i", "any", "-n", "-p", "-U", "-Z", "root", "-w",
                                 os.path.join(net.folder, "machine.pcap"), f"udp port 5353 or net {NET}.0/24"])
        net.server.start("veth-capture", "tcpdump", "-i", IFACE, "-n", "-U", "-Z", "root", "-w",
                         os.path.join(net.folder, "veth.pcap"), "udp port 5353")
        for name in ("leak-guard", "veth-capture"):
            wait_for(lambda: "listening on" in net.log(name), 10, f"tcpdump {name} listening")
        for host in (net.server, net.client):
            host.start(f"dbus-{host.hostname}", "dbus-daemon", f"--config-file={HERE}/dbus-system.conf", "--nofork",
                       "--nopidfile")
        for host in (net.server, net.client):
            wait_for(lambda: os.path.exists(os.path.join(host.run_dir, "dbus", "system_bus_socket")), 10,
                     f"D-Bus of {host.ns}")
        net.avahi = {}
        for host in (net.server, net.client):
            start_avahi(net, host)
        yield net
    finally:
        net.stop_all()
        net.delete_namespaces()
    # Checked once everything has stopped, so that the captures hold the whole run.
    assert packets(os.path.join(net.folder, "veth.pcap")) > 0, "the capture on the veth saw no mDNS"
    leaked = packets(os.path.join(net.folder, "machine.pcap"))
    assert leaked == 0, f"{leaked} packets of mDNS or the test's subnet in the machine's own namespace"


def start_avahi(net, host, attempt=0):
    """Starts the host's avahi-daemon and waits until it works on the veth (it reports startup
    even when no interface is usable)."""
    name = f"avahi-{host.hostname}-{attempt}"
    process = host.start(name, "avahi-daemon", "-f", f"{HERE}/avahi-daemon.conf", "--no-drop-root", "--no-chroot")
    wait_for(lambda: f"Host name is {host.hostname}.local" in net.log(name), 15, f"avahi-daemon of {host.ns}")
    assert f"New relevant interface {IFACE}.IPv4 for mDNS" in net.log(name), net.log(name)
    net.avahi[host.ns] = process
    return process


@pytest.fixture
def serve_on(network, program, standin, tmp_path):
    """Starts pmctl serve on the server host with the stand-in's unit; stopped at the end."""
    started = []
    copy = private_copy(program, tmp_path / "bin")

    def start(*args):
        name = f"pmctl-{len(started)}"
        env = service_environment(standin, UNIT, str(tmp_path / name))
        process = network.server.start(name, copy, "serve", *args, env=env)
        process.log = lambda: network.log(name)
        wait_for(lambda: "SCPI on" in process.log() or process.poll() is not None, 15, "pmctl serve listening")
        assert process.poll() is None, process.log()
        started.append(process)
        return process

    yield start
    for process in started:
        network.stop(process)


def browse(network, name):
    """The instance's records as avahi-browse on the client resolves them: {type: fields}."""
    result = network.client.run("avahi-browse", "-a", "-r", "-t", "-p", "-k")
    escaped = name.replace(" ", "\\032").replace("#", "\\035")
    records = {}
    for line in result.stdout.splitlines():
        fields = line.split(";")
        if fields[0] == "=" and len(fields) > 9 and fields[3] == escaped:
            records[fields[4]] = fields
    return records


LXI_DISCOVER = ("discover", "-m", "-t", "1")


def lxi_found(output):
    return (f'Found "{NAME}" on address {SERVER_ADDRESS}' in output
            and f"scpi-raw service on port {SCPI_PORT}" in output and f"lxi service on port {HTTP_PORT}" in output)


def announced(process, times=1):
    return process.log().count("announced on the network as") >= times


def test_found_by_every_client_beyond_loopback_then_withdrawn(network, serve_on):
    # Services that must not be announced: on loopback only, and told not to.
    quiet = [serve_on("--scpi", f"127.0.0.1:{SCPI_PORT + 1}", "--metrics", f"127.0.0.1:{HTTP_PORT + 1}"),
             serve_on("--scpi", f"0.0.0.0:{SCPI_PORT + 2}", "--metrics", f"0.0.0.0:{HTTP_PORT + 2}", "--no-announce")]
    # Started after them, so that once it is found they would have been too.
    service = serve_on("--scpi", f"0.0.0.0:{SCPI_PORT}", "--metrics", f"0.0.0.0:{HTTP_PORT}")
    wait_for(lambda: announced(service), 15, "the service announced")

    # The clients at once, each through its own means: avahi-browse through the client's
    # daemon, python3-zeroconf with an mDNS stack of its own, lxi-tools through the daemon too.
    zeroconf, discover = network.client.run_together(
        [PY, f"{HERE}/zeroconf_find.py", "10", NAME, *TYPES], ["lxi", *LXI_DISCOVER],
        then=lambda: wait_for(lambda: len(browse(network, NAME)) == 3, 15, "avahi-browse resolving three records"))

    # The one service's three records and nothing else, at the server's address, with the identity.
    listing = network.client.run("avahi-browse", "-a", "-r", "-t", "-p", "-k").stdout
    resolved = [line.split(";") for line in listing.splitlines() if line.startswith("=")]
    records = {fields[4]: fields for fields in resolved}
    assert len(resolved) == 3 and sorted(records) == sorted(TYPES), listing
    for kind, port in zip(TYPES, (SCPI_PORT, HTTP_PORT, HTTP_PORT)):
        fields = records[kind]
        assert (fields[3], fields[7], fields[8]) == (NAME.replace(" ", "\\032"), SERVER_ADDRESS, str(port)), fields
        assert '"txtvers=1"' in fields[9] and '"Model=T0"' in fields[9] and '"SerialNumber=SIM000000001"' in fields[9]
        assert ('"path=/"' in fields[9]) == (kind != "_scpi-raw._tcp"), fields[9]
    for quiet_one in quiet:
        assert "announc" not in quiet_one.log(), quiet_one.log()

    assert zeroconf.returncode == 0, zeroconf.stdout + zeroconf.stderr
    found = {r["type"]: r for r in map(json.loads, zeroconf.stdout.splitlines())}
    scpi = found["_scpi-raw._tcp.local."]
    assert (scpi["addresses"], scpi["port"]) == ([SERVER_ADDRESS], SCPI_PORT)
    assert (found["_lxi._tcp.local."]["port"], found["_lxi._tcp.local."]["txt"]["path"]) == (HTTP_PORT, "/")

    # lxi-tools gives its browse a fixed time; a machine too busy to answer in it is asked again.
    wait_for(lambda: lxi_found(discover.stdout) or lxi_found(network.client.run("lxi", *LXI_DISCOVER).stdout), 30,
             f"lxi discover -m finding {NAME} with its scpi-raw and lxi services")

    # Asked who it is at the address and port found: the records carry what *IDN? says.
    idn = network.client.run("lxi", "scpi", "-a", scpi["addresses"][0], "-p", str(scpi["port"]), "-r", "*IDN?")
    manufacturer, model, serial, firmware = idn.stdout.strip().split(",")
    assert scpi["txt"] == {"txtvers": "1", "Manufacturer": manufacturer, "Model": model, "SerialNumber": serial,
                           "FirmwareVersion": firmware}
    # pyvisa-py lists no raw sockets itself, so it opens the resource the discovery gave.
    resource = f"TCPIP0::{scpi['addresses'][0]}::{scpi['port']}::SOCKET"
    visa = network.client.run(PY, "-c", "import sys, pyvisa; r = pyvisa.ResourceManager('@py').open_resource("
                              "sys.argv[1], read_termination='\\n', write_termination='\\n', timeout=5000); "
                              "print(r.query('*IDN?'))", resource, timeout=30)
    assert visa.stdout.strip() == idn.stdout.strip(), visa.stderr

    # Stopped, it says goodbye: the client's daemon forgets the records at once.
    assert network.stop(service) == 0, service.log()
    wait_for(lambda: not browse(network, NAME), 10, "the records withdrawn")


def test_takes_another_name_and_outlives_its_daemon(network, serve_on):
    # Another instrument on the network has the name already.
    rival = network.client.start("rival", "avahi-publish", "-s", NAME, "_scpi-raw._tcp", "5000")
    wait_for(lambda: "Established" in network.log("rival"), 15, "the rival name established")
    service = serve_on("--scpi", f"0.0.0.0:{SCPI_PORT}")
    wait_for(lambda: announced(service), 15, "the service announced")
    assert f'the name "{NAME}" is taken on the network; announcing as "{NAME} #2"' in service.log(), service.log()

    # The daemon goes away: said, and the service goes on serving.
    network.stop(network.avahi[network.server.ns])
    wait_for(lambda: "cannot announce on the network" in service.log(), 10, "the daemon's absence said")
    idn = network.client.run("lxi", "scpi", "-a", SERVER_ADDRESS, "-p", str(SCPI_PORT), "-r", "*IDN?")
    assert idn.stdout.startswith("KVT,T0,SIM000000001,"), idn.stdout + idn.stderr
    # It comes back: the service announces itself again, under the name it had, without being told.
    start_avahi(network, network.server, attempt=1)
    wait_for(lambda: announced(service, times=2), 15, "the service announced again")
    records = wait_for(lambda: browse(network, f"{NAME} #2"), 15, "the service found under its new name")
    assert (records["_scpi-raw._tcp"][7], records["_scpi-raw._tcp"][8]) == (SERVER_ADDRESS, str(SCPI_PORT))
    assert network.stop(service) == 0, service.log()
    network.stop(rival)
