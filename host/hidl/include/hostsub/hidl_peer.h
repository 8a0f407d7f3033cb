// The process boundary of the HIDL runtime substitute: two processes joined
// by a socketpair (one end each, usually across fork) call each other's
// objects. Binders become node references, native handles travel as
// descriptors (SCM_RIGHTS), and the peer's service manager answers
// getService for what the other process registered. When the peer goes
// (exit, crash or DetachPeer on its side) every proxy of its objects is
// dead and linked death recipients are told on a binder thread.
//
// Incoming calls run on the connection's threads: oneway calls one at a
// time in arrival order, two-way calls on a small pool, so a call may call
// back into its caller.
#ifndef HOSTSUB_HIDL_PEER_H
#define HOSTSUB_HIDL_PEER_H
#include <chrono>

namespace hostsub {
namespace hidl {

// Joins this process to the peer at the other end of `fd` (a SOCK_SEQPACKET
// socket, taken over). False when a peer is already attached or fd is bad.
bool AttachPeer(int fd);
// Closes the connection and waits for its threads; the peer sees this
// process die. Safe without a peer.
void DetachPeer();
// True while a peer is attached and alive.
bool PeerAlive();
// Waits until the attached peer is gone (or the timeout passes); true when
// it is gone. A process that only serves its peer returns from here.
bool WaitPeerGone(std::chrono::milliseconds timeout);

}  // namespace hidl
}  // namespace hostsub

#endif  // HOSTSUB_HIDL_PEER_H
