#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target (fuzz/corpus/<target>/) in the byte layout that
fuzz_support reads: per unit a serial length byte (19: no serial) and its bytes; per report
written a control byte (below 0xE0: answered by the next 64 bytes; 0xE0-0xF7: no answer; 0xF8 and
above: the write fails); values picked by a byte from the list of interesting values."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
PICK = {0: 0, 5: 2, 16: 3, 100: 7, 300: 8, -812: 11, 2442: 12, 433: 13, 850: 14, 5500: 15, 1000: 16, 101: 22}
RECORD = b"VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3"


def unit(serial=b"SIM000000001"):
    return bytes([len(serial)]) + serial


def answer(text):
    return b"\x00" + text[:64].ljust(64, b"\x00")


def raw(text):
    return text[:64].ljust(64, b"\x00")


def freq(mhz):
    return (mhz & 0xFFFFFFFF).to_bytes(4, "little")


def trace(samples, closed=True):
    body = b"[xx" + samples[:60].ljust(60, b"0")
    return body + (b"]" if closed else b"0")


def pick(value):
    return bytes([PICK[value]])


SEEDS = {
    "record_line": [RECORD, b"PM164 T5 a b c 12abc 7 d 1e1 -x", b"  PM8\tT1 " + b"L" * 20 + b" b c 1 2 d 0 0 x y",
                    b"T2", b""],
    "decimal_value": [b"-23.45", b"0x1p-3", b"1e400", b"-inf", b"nan(123)", b"  +.5e-2", b"0X1.8P+1", b"1e-320",
                      b"+-1"],
    "settings_file": [b"[Pmcore]\nfactoryWriteModeValue=1\ndiagnosticModeValue = -2\ncounterAccessCode=abc\n",
                      b"[pmcore]\r\nunitLogFolder=/tmp/x\r\nhidapiLibrary=libhidapi-libusb.so.0\r\n;c\n[o]\na=b\n"],
        # Path loss tables: the plain form, what spreadsheets write, and refusals of several kinds.
    "path_loss_table": [b"# Pmcore path loss\n# serial: SIM000000001\nport,freq_mhz,loss_db\n1,2402,3.10\n1,2480,3.35\n"
                        b"2,2442,5.02\n",
                        b"\xef\xbb\xbf\"# serial: A\",,\r\n\"Port\", loss_db ,x,FREQ_MHZ\r\n\"3\",\"-1.5\",,915\r\n,,,\r\n"
                        b"3,+2e1,7,2.4e3\r\n",
                        b"# serial: B\nport,freq_mhz,loss_db\n1,2402,\"3,1\"\n", b"port,freq_mhz,loss_db\n17,1e5,nan\n",
                        b"#serial:C\nport,freq_mhz,loss_db,sigma_db\n1,2402,3\n1,2402.0,4\n", b"\xff\xfe#\x00"],
    # The protocol's answers: 64 bytes as the unit sends them, then a frequency (4 bytes, little
    # endian) or, for answer_checks, a record line to write.
    "text_answer": [raw(b"$-23.45 dBm") + freq(2442), raw(b"$ - 3.2 dBm") + freq(433), raw(b"$-23.45dBm") + freq(5500),
                    raw(b"$abc") + freq(850), raw(b"$0x1p3 dBm") + freq(100)],
    "trace_answer": [raw(trace(b"0123456789ABCabc#@ ")) + freq(2442), raw(trace(b"5" * 60, closed=False)) + freq(433),
                     raw(trace(b"J" * 30 + b" " * 30)) + freq(1000), raw(b"$-5 dBm") + freq(101)],
    "answer_checks": [raw(b"OK"), raw(b"write flash:OK") + RECORD, raw(RECORD), raw(b"\xff" * 64),
                      raw(b"w" + b"?" * 11 + b"OK") + b"L" * 60],
}

# The library: one unit, Init (mode 0) answered with the record and OK, then readings.
INIT = b"\x01" + unit() + b"\x00" + b"\x02" + b"\x00" + answer(RECORD) + answer(b"OK")
SEEDS["library"] = [
    INIT + b"\x09" + pick(0) + pick(5) + pick(2442) + answer(b"OK") + answer(b"OK") + answer(b"$-23.45 dBm"),
    INIT + b"\x0a" + bytes([6]) + pick(0) + pick(2442) + answer(trace(b"1" * 60)) + b"\x02\x03\x03\x04",
    INIT + b"\x07\x01" + pick(0) + b"\x00\x00\xff\xff" + answer(b"write flash:OK") + answer(RECORD) + b"\x06" + pick(0),
    b"\x02" + unit(b"A") + unit(b"B") + b"\x00\x02\x00" + b"\x02\x03\x03\x03\x04\x0b",
    b"\x01" + unit() + b"\x00\x00" + bytes([60]) + RECORD + answer(b"write flash:OK") + answer(RECORD) + answer(b"OK"),
    b"\x00\x08" + pick(0) + pick(300) + b"\x00\x00\x00\x00\x0b",
]

# pmctl serve's SCPI lines, as clients send them (without the '\n').
SEEDS["scpi_line"] = [
    b"*IDN?", b"*RST;*CLS;*OPC?", b"SYST:ERR?;:SYSTem:ERRor:NEXT?", b"SENS:FREQ 2.442 GHZ;FREQ?",
    b"sense:frequency:cw 2442000000;:ROUT:CLOS (@5);ROUT:CLOS?", b"SENS:CORR:OFFS -1.5 DB;CORR:OFFS?",
    b"MEAS:POW?;READ?;FETC?;meas:scal:pow:ac?", b"TRAC:DATA?;CALC:STAT?\r", b"FREQ 1e99;ROUT:CLOS (@17);FREQ nan",
    b"*IDN?x;;FOO:BAR?;ROUT:CLOS (@);FREQ;*RST 1", b"\x00\xff:;?*",
]

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for index, seed in enumerate(seeds):
        with open(os.path.join(folder, "seed%02d" % index), "wb") as out:
            out.write(seed)
    os.makedirs(os.path.join(HERE, "regressions", target), exist_ok=True)
