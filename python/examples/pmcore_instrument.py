"""The unit served by ``pmctl serve`` as a pymeasure instrument (Debian's python3-pymeasure).

    from pmcore_instrument import PmcoreUnit
    unit = PmcoreUnit("TCPIP0::bench-07::5025::SOCKET")   # pyvisa-py's backend by default
    unit.frequency = 2.442e9                                # Hz
    unit.port = 3
    print(unit.id, unit.power, unit.check_errors())

Run as a program it prints one reading: ``python3 pmcore_instrument.py HOST[:PORT] PORT MHZ``.
"""

import sys

from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set, strict_range

# SCPI's "not a number": what the service answers for a reading that failed.
NOT_A_NUMBER = 9.91e37


def _closed_port(answer):
    """'(@3)' -> 3."""
    return int(str(answer).strip().strip("(@)"))


def _reading(value):
    """A failed reading (SCPI's not-a-number) as a float NaN, so it cannot pass for a level."""
    return float("nan") if value >= NOT_A_NUMBER else value


class PmcoreUnit(Instrument):
    """The KVT power controller unit behind pmctl serve: power in dBm on a port at a frequency."""

    frequency = Instrument.control(
        "SENS:FREQ?", "SENS:FREQ %d HZ", "Centre frequency in Hz (whole MHz, 1 MHz to 9999 MHz).",
        validator=strict_range, values=(1e6, 9999e6), get_process=float)
    port = Instrument.control(
        "ROUT:CLOS?", "ROUT:CLOS (@%d)", "The RF port the readings are taken on, 1 to 16.",
        validator=strict_discrete_set, values=range(1, 17), get_process=_closed_port)
    offset = Instrument.control(
        "SENS:CORR:OFFS?", "SENS:CORR:OFFS %g", "dB added to every reading, -100 to 100.",
        validator=strict_range, values=(-100, 100))
    power = Instrument.measurement(
        "MEAS:POW?", "One reading in dBm on the port at the frequency (NaN when it failed).",
        get_process=_reading)
    trace = Instrument.measurement("TRAC:DATA?", "The 60 samples of one trace in dBm, a list.")
    statistic = Instrument.measurement(
        "CALC:STAT?", "The statistic over 20 traces in dBm (about a second).", get_process=_reading)
    status_byte = Instrument.measurement(
        "*STB?", "IEEE 488.2's status byte (bit 2: an error is queued).", get_process=int)
    event_status = Instrument.measurement(
        "*ESR?", "The standard event status register; reading it clears it.", get_process=int)
    event_enable = Instrument.control("*ESE?", "*ESE %d", "The events summed up in the status byte's bit 5.")
    operation_complete = Instrument.measurement("*OPC?", "1 once every command sent has ended.")
    upper_limit = Instrument.control("CALC:LIM:UPP?", "CALC:LIM:UPP %g", "Upper limit in dBm.")
    lower_limit = Instrument.control("CALC:LIM:LOW?", "CALC:LIM:LOW %g", "Lower limit in dBm.")
    limits_on = Instrument.control(
        "CALC:LIM:STAT?", "CALC:LIM:STAT %d", "Whether the limits judge the readings.",
        validator=strict_discrete_set, values={True: 1, False: 0}, map_values=True)

    def __init__(self, resource, visa_library="@py", **kwargs):
        kwargs.setdefault("read_termination", "\n")
        kwargs.setdefault("write_termination", "\n")
        kwargs.setdefault("timeout", 5000)
        super().__init__(resource, "KVT power controller unit", visa_library=visa_library, **kwargs)

    def check_errors(self):
        """Empties the service's error queue for this connection: a list of (code, text)."""
        errors = []
        while True:
            code, _, text = self.ask("SYST:ERR?").strip().partition(",")
            if int(code) == 0:
                return errors
            errors.append((int(code), text.strip('"')))

    def _ports(self, query, ports):
        return self.values(f"{query} (@{','.join(str(port) for port in ports)})")

    def powers(self, ports):
        """One reading of each port, in their order, in dBm (NaN where one failed)."""
        return [_reading(value) for value in self._ports("MEAS:POW?", ports)]

    def limit_failures(self, ports):
        """For each port's reading just taken, whether it lies outside the limits."""
        return [bool(value) for value in self._ports("CALC:LIM:FAIL?", ports)]

    def reset(self):
        """Port 1, 2442 MHz and no offset for this connection."""
        self.write("*RST")


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 1
    host, _, tcp_port = argv[1].partition(":")
    unit = PmcoreUnit(f"TCPIP0::{host}::{tcp_port or 5025}::SOCKET")
    unit.port = int(argv[2])
    unit.frequency = int(argv[3]) * 1e6
    print(f"{unit.power:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
