// The kernel's own use of the rich OS's listeners: reserve a listener, write
// a request into its shared buffer, hand it over and wait for the answer,
// then give the listener back. While reserved the buffer belongs to the
// secure side; the rich OS sees it only while it works on a request.
#pragma once

#include <cstdint>

struct zazez_smc_result;
struct sekra_listener;

// Listener ids the kernel itself uses.
constexpr uint64_t SEKRA_LISTENER_FS = 10;
constexpr uint64_t SEKRA_LISTENER_RPMB = 0x2000;
constexpr uint64_t SEKRA_LISTENER_KEYSTORE = 0x3000;

// 0 with the listener reserved for the caller; -1 when it is not registered,
// busy for a service thread, or its buffer cannot be taken.
int32_t sekra_listener_acquire(uint64_t id, sekra_listener **out);
uint64_t sekra_listener_get_buffer(const sekra_listener *l);
uint64_t sekra_listener_get_buffer_len(const sekra_listener *l);
// The kernel's view of the reserved buffer (null for a null handle).
uint8_t *sekra_listener_buffer_ptr(const sekra_listener *l);
// Hands the request over and returns the rich OS's status once it answered
// (the answer overwrites the request); -1 wrong state, -48 the buffer could
// not be taken back.
int32_t sekra_listener_send_request(sekra_listener *l, zazez_smc_result *answer);
void sekra_listener_release(sekra_listener *l);
