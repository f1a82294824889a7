#!/usr/bin/python3
"""Finds DNS-SD instances with python3-zeroconf's own mDNS stack (no daemon).

usage: zeroconf_find.py SECONDS INSTANCE TYPE...
Prints one JSON object a line for each TYPE's INSTANCE resolved with an address:
{"type", "name", "addresses", "port", "txt": {key: value}}; exits 0 once all are, 1 when
SECONDS pass first.
"""
import json
import sys
import time

from zeroconf import IPVersion, ServiceBrowser, Zeroconf


def main():
    seconds, instance, types = float(sys.argv[1]), sys.argv[2], [t + ".local." for t in sys.argv[3:]]
    deadline = time.monotonic() + seconds
    zc = Zeroconf(ip_version=IPVersion.V4Only)
    found = {}
    try:
        ServiceBrowser(zc, types, handlers=[lambda **_: None])
        while len(found) < len(types) and time.monotonic() < deadline:
            for kind in types:
                if kind in found:
                    continue
                info = zc.get_service_info(kind, f"{instance}.{kind}", timeout=500)
                if info and info.parsed_addresses():
                    found[kind] = {"type": kind, "name": instance, "addresses": info.parsed_addresses(),
                                   "port": info.port,
                                   "txt": {k.decode(): (v or b"").decode() for k, v in info.properties.items()}}
                    print(json.dumps(found[kind]), flush=True)
    finally:
        zc.close()
    return 0 if len(found) == len(types) else 1


if __name__ == "__main__":
    sys.exit(main())
