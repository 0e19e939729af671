/*
 * Sends nl80211 requests over a generic netlink socket and copies out the attributes of the
 * replies. Open connects the socket and looks up the family id, and must succeed before the three
 * request methods, which put that id in their messages. Each of them builds one message and hands
 * it to Exchange, where libnl callbacks fill a Replies record until its status leaves 1. Results
 * are 0 or a negative errno value.
 */
#include "platform/linux/nl80211_kernel.h"

#include <linux/nl80211.h>
#include <netlink/errno.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <cerrno>
#include <memory>

namespace tavlin::platform::linux_standin {

namespace {

// libnl's error codes as the errno values they stand for.
int ErrnoOf(int libnl_error) {
  // libnl returns its codes negated, so the sign is turned first: -NLE_NODEV becomes -ENODEV. A
  // code without a case becomes -EIO.
  switch (-libnl_error) {
    case 0: return 0;
    case NLE_NOMEM: return -ENOMEM;
    case NLE_PERM: return -EPERM;
    case NLE_NOACCESS: return -EACCES;
    // An unknown family name ends here, and ReadNl80211Model takes -ENOENT from Open as a system
    // without wireless interfaces.
    case NLE_OBJ_NOTFOUND: return -ENOENT;
    case NLE_NODEV: return -ENODEV;
    case NLE_OPNOTSUPP: return -EOPNOTSUPP;
    case NLE_INVAL: return -EINVAL;
    case NLE_DUMP_INTR: return -EINTR;
    case NLE_AF_NOSUPPORT: return -EAFNOSUPPORT;
    default: return -EIO;
  }
}

struct Replies {
  int status = 1;  // 1 while waiting, then 0 or the kernel's negative errno
  std::vector<NetlinkAttributes>* messages;
};

// libnl frees the message after the callback, so its attributes are copied. nl80211 has no user
// header, hence the 0.
int OnValid(nl_msg* msg, void* arg) {
  auto* replies = static_cast<Replies*>(arg);
  auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
  const auto* data = reinterpret_cast<const std::uint8_t*>(genlmsg_attrdata(header, 0));
  replies->messages->emplace_back(data, data + genlmsg_attrlen(header, 0));
  return NL_OK;
}

int OnDone(nl_msg*, void* arg) {
  static_cast<Replies*>(arg)->status = 0;
  return NL_STOP;
}

int OnError(sockaddr_nl*, nlmsgerr* error, void* arg) {
  static_cast<Replies*>(arg)->status = error->error;
  return NL_STOP;
}

using Message = std::unique_ptr<nl_msg, decltype(&nlmsg_free)>;

// Sends one request and collects its replies until the dump's end or the
// request's acknowledgement.
int Exchange(nl_sock* socket, nl_msg* request, std::vector<NetlinkAttributes>& messages) {
  std::unique_ptr<nl_cb, decltype(&nl_cb_put)> cb(nl_cb_alloc(NL_CB_DEFAULT), &nl_cb_put);
  if (!cb) return -ENOMEM;
  Replies replies{1, &messages};
  nl_cb_set(cb.get(), NL_CB_VALID, NL_CB_CUSTOM, OnValid, &replies);
  // A dump ends with FINISH and a single request with ACK, so both lead to OnDone.
  nl_cb_set(cb.get(), NL_CB_FINISH, NL_CB_CUSTOM, OnDone, &replies);
  nl_cb_set(cb.get(), NL_CB_ACK, NL_CB_CUSTOM, OnDone, &replies);
  nl_cb_err(cb.get(), NL_CB_CUSTOM, OnError, &replies);
  if (const int sent = nl_send_auto(socket, request); sent < 0) return ErrnoOf(sent);
  while (replies.status > 0) {
    const int received = nl_recvmsgs(socket, cb.get());
    // Tested apart from the status, which OnDone may already have set to 0 for a dump whose list
    // changed midway; -EINTR makes Dump read it again.
    if (received == -NLE_DUMP_INTR) return -EINTR;
    // After OnError has stored the kernel's errno, nl_recvmsgs returns an error too; the stored
    // value wins because libnl's code is coarser.
    if (received < 0 && replies.status > 0) return ErrnoOf(received);
  }
  return replies.status;
}

}  // namespace

KernelNl80211::~KernelNl80211() {
  // Also cleans up after an Open that failed halfway; socket_ is null if Open never ran.
  if (socket_ != nullptr) nl_socket_free(socket_);
}

int KernelNl80211::Open() {
  socket_ = nl_socket_alloc();
  if (socket_ == nullptr) return -ENOMEM;
  // Scan dumps carry whole beacons: let each read take what the kernel sends.
  nl_socket_enable_msg_peek(socket_);
  if (const int connected = genl_connect(socket_); connected < 0) return ErrnoOf(connected);
  family_ = genl_ctrl_resolve(socket_, "nl80211");
  return family_ < 0 ? ErrnoOf(family_) : 0;
}

int KernelNl80211::DumpInterfaces(std::vector<NetlinkAttributes>& messages) {
  Message request(nlmsg_alloc(), &nlmsg_free);
  if (!request || !genlmsg_put(request.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, NLM_F_DUMP,
                               NL80211_CMD_GET_INTERFACE, 0)) {
    return -ENOMEM;
  }
  // Replies are appended, so a caller that repeats the dump clears the vector first, as Dump does.
  return Exchange(socket_, request.get(), messages);
}

int KernelNl80211::DumpScan(std::uint32_t if_index, std::vector<NetlinkAttributes>& messages) {
  Message request(nlmsg_alloc(), &nlmsg_free);
  if (!request ||
      !genlmsg_put(request.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, NLM_F_DUMP,
                   NL80211_CMD_GET_SCAN, 0) ||
      nla_put_u32(request.get(), NL80211_ATTR_IFINDEX, if_index) < 0) {
    return -ENOMEM;
  }
  return Exchange(socket_, request.get(), messages);
}

int KernelNl80211::GetStation(std::uint32_t if_index, const std::array<std::uint8_t, 6>& mac,
                              NetlinkAttributes& message) {
  Message request(nlmsg_alloc(), &nlmsg_free);
  if (!request ||
      !genlmsg_put(request.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family_, 0, 0, NL80211_CMD_GET_STATION,
                   0) ||
      nla_put_u32(request.get(), NL80211_ATTR_IFINDEX, if_index) < 0 ||
      nla_put(request.get(), NL80211_ATTR_MAC, static_cast<int>(mac.size()), mac.data()) < 0) {
    return -ENOMEM;
  }
  std::vector<NetlinkAttributes> replies;
  const int result = Exchange(socket_, request.get(), replies);
  if (result != 0) return result;
  // An acknowledgement without a station message gives result 0 and an empty list.
  if (replies.empty()) return -ENOENT;
  message = std::move(replies.front());
  return 0;
}

}  // namespace tavlin::platform::linux_standin
