# Sourced by the X runs that live in a network of their own (started again under unshare -rnm).
# The X server picks its display by the sockets it can make, and in a network of its own every
# display looks free: in the shared folder it would replace the socket of another run's server
# of the same number.

# Loopback up, with multicast, and a folder of X sockets of its own.
private_network() {
  ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo || {
    echo "FAIL: no private network with multicast on its loopback"
    exit 1
  }
  mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || {
    echo "FAIL: no folder of X sockets of its own"
    exit 1
  }
}
