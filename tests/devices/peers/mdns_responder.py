"""A Tavik's mDNS announcement played by Debian's python3-zeroconf on the loopback interface;
unregisters (a goodbye, TTL 0) on SIGTERM."""
import signal
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceInfo, Zeroconf

zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
info = ServiceInfo(
    "_lucimesh._tcp.local.",
    "Foyer Py._lucimesh._tcp.local.",
    addresses=[socket.inet_aton("127.0.0.1")],
    port=8081,
    properties={"mac": "aa-bb-cc-00-00-01", "name": "Foyer", "cfg": "17", "fw": "A-040", "proto": "1", "out": "4"},
    server="tavik-py.local.",
)
done = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: done.set())
zc.register_service(info)
print("listening", flush=True)
done.wait()
zc.unregister_service(info)
print("goodbye", flush=True)
zc.close()
sys.exit(0)
