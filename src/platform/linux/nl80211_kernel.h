#pragma once
// The calls of the kernel's nl80211 interface, made through libnl's
// generic netlink socket. Nothing is interpreted here: each answer is handed
// over as the messages' attribute streams (nl80211_model.h reads them).

#include "platform/linux/nl80211_model.h"

struct nl_sock;

namespace tavlin::platform::linux_standin {

class KernelNl80211 final : public Nl80211Source {
 public:
  KernelNl80211() = default;
  KernelNl80211(const KernelNl80211&) = delete;
  KernelNl80211& operator=(const KernelNl80211&) = delete;
  ~KernelNl80211() override;

  int Open() override;
  int DumpInterfaces(std::vector<NetlinkAttributes>& messages) override;
  int DumpScan(std::uint32_t if_index, std::vector<NetlinkAttributes>& messages) override;
  int GetStation(std::uint32_t if_index, const std::array<std::uint8_t, 6>& mac,
                 NetlinkAttributes& message) override;

 private:
  nl_sock* socket_ = nullptr;
  int family_ = -1;
};

}  // namespace tavlin::platform::linux_standin
