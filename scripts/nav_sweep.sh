#!/bin/sh
# Sweeps seeds of the navigation engine's drive itineraries (ferry, motorway
# tunnel, the same at 33 m/s with a 3-minute tunnel, stop-and-go town, a
# ferry crossing with a gap in the satellites while it carries the car, and
# the town, the ferry, the tunnel and that crossing's gap with a window of
# samples that cannot be valid, and the town, the ferry and the tunnel with a
# receiver that lists satellites on more than one channel, a boarding whose
# gap in the satellites begins before the ship sails, town stops whose
# GNSS solution jumps, the town, the ferry and the tunnel with a receiver
# that also tracks reflections of a third of the satellites, a queue of a
# minute in a tunnel, ten minutes in a garage with the engine off or idling,
# stops where four satellites stay and the solution jumps, and a ship that
# sails again from a quay where the satellites went, at a drawn speed or at
# 20 m/s; carried-120, not in all: the carried outage at 6 m/s with a covered
# deck of 120 s) in four sensor cases through the engine's interface and
# prints fused p95 against the engine's GNSS-only p95, the share of honest
# seconds (and in the minute after each gap in the satellites, with
# reflections), the tunnel figures, the carried gap's figures and the
# garbage window's figures, the channel layout's figures against the same
# drive with one channel per satellite, and the stand's figures at the way
# out of the outage, per itinerary and case.
#   scripts/nav_sweep.sh [build dir] [itinerary|all] [first seed] [last seed]
# Defaults: build/test, all, seeds 1 to 20.
set -eu
build=${1:-build/test}
which=${2:-all}
first=${3:-1}
last=${4:-20}
case "$which" in
  all|ferry|motorway|motorway-3min|stop-and-go|carried|garbage-town|garbage-ferry|garbage-tunnel|garbage-carried|\
  channels-town|channels-ferry|channels-tunnel|boarding|jumping-stops|carried-120|\
  multipath-town|multipath-ferry|multipath-tunnel|\
  tunnel-queue|garage-off|garage-idle|four-sat-stops|second-sailing|second-sailing-20) ;;
  *) echo "unknown itinerary: $which" >&2; exit 2 ;;
esac
case "$first$last" in
  *[!0-9]*|'') echo "seeds must be numbers" >&2; exit 2 ;;
esac
cmake --build "$build" --target navfusion_sweep >/dev/null
exec "$build/location/drengine/tests/navfusion_sweep" "$which" "$first" "$last"
