#!/usr/bin/env bash
# Runs a test program where it can start an Avahi daemon of its own: in new
# mount, network and PID namespaces, with a private /run (for the D-Bus
# system bus socket and the daemon's own files) and a veth pair that carries
# multicast (Avahi leaves loopback alone). The program is the namespace's
# first process, so every daemon it starts ends with it, however it ends.
# TOLVO_TEST_AVAHI=1 tells it so; where no such namespace can be made,
# TOLVO_TEST_AVAHI_ABSENT says why and the program runs as it is.
#   in_avahi_namespace.sh PROGRAM [ARGS...]
set -uo pipefail

if [[ ${TOLVO_AVAHI_NAMESPACE_STAGE:-} == inside ]]; then
  unset TOLVO_AVAHI_NAMESPACE_STAGE
  if ip link set lo up &&
     ip link add tolvo-mdns0 type veth peer name tolvo-mdns1 &&
     ip addr add 10.77.0.1/24 dev tolvo-mdns0 &&
     ip link set tolvo-mdns0 multicast on up && ip link set tolvo-mdns1 up &&
     mount -t tmpfs -o mode=0755 tmpfs /run && mkdir -p /run/dbus /run/avahi-daemon; then
    export TOLVO_TEST_AVAHI=1
  else
    export TOLVO_TEST_AVAHI_ABSENT="the namespace's network or /run could not be set up"
  fi
  exec "$@"
fi

why=""
for tool in unshare ip dbus-daemon avahi-daemon avahi-browse avahi-publish; do
  command -v "$tool" >/dev/null || { why="$tool is not installed (scripts/install-deps.sh --test installs it)"; break; }
done
namespaces=(unshare -m -n -p -f --kill-child --propagation private)
if [[ -z $why ]] && ! "${namespaces[@]}" true 2>/dev/null; then
  why="no mount, network and PID namespaces can be made here (that needs root)"
fi
if [[ -n $why ]]; then
  export TOLVO_TEST_AVAHI_ABSENT=$why
  exec "$@"
fi
export TOLVO_AVAHI_NAMESPACE_STAGE=inside
exec "${namespaces[@]}" "$0" "$@"
