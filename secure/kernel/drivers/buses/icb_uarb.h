// Bus bandwidth requests: per-node sums of what the clients on a route
// between a bus master and a bus slave ask for, sent to the power manager.
#pragma once

#include <cstdint>

struct icb_uarb_client {
  uint32_t master;
  uint32_t slave;
  uint64_t route;      // the route record (physical address in the configuration)
  uint64_t bandwidth;  // what this client asks for now
};

bool icb_uarb_init();
icb_uarb_client *icb_uarb_create_client(uint32_t master, uint32_t slave);
bool icb_uarb_set_bandwidth(icb_uarb_client *client, const uint64_t *bandwidth);
bool icb_uarb_destroy_client(icb_uarb_client *client);
// Forgets the route table (a fresh boot).
void icb_uarb_reset();
