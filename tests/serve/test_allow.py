"""--allow: a client from outside the networks given is closed at connect, on the SCPI and the
HTTP side, and logged; one from inside is served. Loopback only: Linux routes all of 127.0.0.0/8
to the loopback device, so a client takes 127.0.0.2 as its source address to come from elsewhere."""

import http.client
import subprocess

import pytest

from conftest import Client

OTHER_SOURCE = "127.0.0.2"


def _metrics_from(port, source):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10, source_address=(source, 0))
    try:
        connection.request("GET", "/metrics")
        return connection.getresponse().status
    finally:
        connection.close()


def test_clients_outside_the_allowed_networks_are_closed_at_connect(serve):
    service = serve("--allow", f"{OTHER_SOURCE}/32", "--allow", "fd00::/8", "--metrics", "127.0.0.1:0")

    refused = Client(service.port, source="127.0.0.1")
    try:
        refused.send("*IDN?")
        answer = refused.line()
    except (BrokenPipeError, ConnectionResetError):
        answer = None
    assert answer is None, "closed without an answer"
    with pytest.raises((ConnectionResetError, http.client.RemoteDisconnected, ConnectionAbortedError)):
        _metrics_from(service.metrics_port, "127.0.0.1")

    allowed = Client(service.port, source=OTHER_SOURCE)
    assert allowed.query("*IDN?").startswith("KVT,")
    assert _metrics_from(service.metrics_port, OTHER_SOURCE) == 200

    log = service.log()
    assert "SCPI client 127.0.0.1:" in log and "refused (not within --allow)" in log, log
    assert "HTTP client 127.0.0.1 refused (not within --allow)" in log, log


def test_without_allow_every_client_reaching_the_address_is_served(serve):
    service = serve()
    for source in ("127.0.0.1", OTHER_SOURCE):
        assert Client(service.port, source=source).query("*IDN?").startswith("KVT,")


@pytest.mark.parametrize("network", ["127.0.0.2/33", "localhost/8", "::1/129", "10.0.0.0/", "10.0.0.0/x"])
def test_a_network_that_is_not_address_and_bits_is_refused_before_starting(program, network):
    result = subprocess.run([program, "serve", "--allow", network], capture_output=True, text=True, timeout=30)
    assert result.returncode != 0
    assert "--allow" in result.stderr and network in result.stderr, result.stderr
