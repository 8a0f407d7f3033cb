/*
 * Keeps a running bandwidth sum on each bus node and reports changed sums to the power manager.
 * icb_uarb_init finds the route table once; a client then names one master/slave route, and
 * changing its request adjusts both nodes of every hop on that route. The table's node records
 * hold the sums themselves, so clients whose routes share a node add up there.
 */
#include "secure/kernel/drivers/buses/icb_uarb.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/rpm/rpm.h"
#include "secure/kernel/port/port.h"

namespace {

// Records of the route table, as the configuration lays them out; the
// addresses inside are physical and reached through the port.
struct table_rec {
  uint32_t count;
  uint32_t pad;
  uint64_t routes;  // array of route addresses
};
struct route_rec {
  uint32_t master, slave, hops, pad;
  uint64_t hop_array;  // {master node, slave node} pairs
};
struct node_rec {
  uint32_t id;
  uint32_t pad;
  uint64_t total;
};

// Null until icb_uarb_init succeeds; creating clients and setting bandwidth fail while it is null.
const table_rec *g_table = nullptr;

template <typename T>
T *at(uint64_t pa) {
  return pa == 0 ? nullptr : static_cast<T *>(zazez_port_phys_ptr(pa, sizeof(T)));
}

void send(uint32_t type, const node_rec &n) {
  uint8_t kv[16];
  // The payload is one key-value pair: the key "bw", the value length 8, then the 64-bit total, 16
  // bytes in all.
  const uint32_t key = static_cast<uint32_t>('b') | static_cast<uint32_t>('w') << 8, len = 8;
  std::memcpy(kv, &key, 4);
  std::memcpy(kv + 4, &len, 4);
  std::memcpy(kv + 8, &n.total, 8);
  (void)zazez_rpm_send_request(type, n.id, 0, kv, sizeof(kv));
}

}  // namespace

void icb_uarb_reset() { g_table = nullptr; }

bool icb_uarb_init() {
  if (g_table != nullptr) return false;
  DALPropHandle h{};
  if (DAL_GetPropHandleByNameInDir("/icb/uarb", &h, 3) != 0 && DAL_GetPropHandleByName("/icb/uarb", &h) != 0) {
    return false;
  }
  DALPropValue v{};
  if (DAL_GetPropValue(&h, "info", 0, &v) != 0 || v.value == 0 || v.length < sizeof(table_rec)) return false;
  g_table = reinterpret_cast<const table_rec *>(v.value);
  return true;
}

icb_uarb_client *icb_uarb_create_client(uint32_t master, uint32_t slave) {
  if (g_table == nullptr) return nullptr;
  for (uint32_t i = 0; i < g_table->count; ++i) {
    const uint64_t *slot = at<uint64_t>(g_table->routes + 8ull * i);
    const route_rec *r = slot != nullptr ? at<route_rec>(*slot) : nullptr;
    if (r == nullptr || r->master != master || r->slave != slave) continue;
    auto *c = static_cast<icb_uarb_client *>(zazez_malloc(sizeof(icb_uarb_client)));
    // When the allocation fails the search goes on, so the caller gets null unless a later record
    // for the same pair can be served.
    if (c == nullptr) continue;
    *c = icb_uarb_client{master, slave, *slot, 0};
    return c;
  }
  return nullptr;
}

bool icb_uarb_set_bandwidth(icb_uarb_client *client, const uint64_t *bandwidth) {
  if (g_table == nullptr || client == nullptr || bandwidth == nullptr || client->route == 0) return false;
  const route_rec *r = at<route_rec>(client->route);
  if (r == nullptr) return false;
  for (uint32_t h = 0; h < r->hops; ++h) {
    const uint64_t *pair = static_cast<const uint64_t *>(zazez_port_phys_ptr(r->hop_array + 16ull * h, 16));
    if (node_rec *m = at<node_rec>(pair[0])) {
      // Swaps this client's old share for the new one: with a total of 10 and a share going from 3
      // to 5, the node ends at 12.
      m->total = m->total - client->bandwidth + *bandwidth;
      send(zazez_rpm_word("bmas"), *m);
    }
    if (node_rec *s = at<node_rec>(pair[1])) {
      s->total = s->total - client->bandwidth + *bandwidth;
      send(zazez_rpm_word("bslv"), *s);
    }
  }
  // Stored only after the last hop, because each hop's sum subtracts the old value.
  client->bandwidth = *bandwidth;
  return true;
}

bool icb_uarb_destroy_client(icb_uarb_client *client) {
  if (client == nullptr) return false;
  const uint64_t zero = 0;
  // Withdraws the client's share first. If that fails the client is not freed and still belongs to
  // the caller.
  if (!icb_uarb_set_bandwidth(client, &zero)) return false;
  zazez_free(client);
  return true;
}
