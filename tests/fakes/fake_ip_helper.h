#pragma once
// IP Helper that a test scripts: the adapters and the TCP rows it holds,
// failure codes for either call, and growth of either list right after a
// size query, so that the callers' buffer protocols can be seen at work.
// The records are laid out as the platform lays them out.

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ip_helper.h"
#include "platform/ip_helper_records.h"

namespace tavlin::testing {

class FakeIpHelper : public platform::IpHelper {
 public:
  void SetAdapters(std::vector<platform::AdapterFacts> adapters);
  // Every adapter call fails with this code.
  void FailAdapters(win32::ULONG code);
  // After the next call that answers ERROR_BUFFER_OVERFLOW, this adapter joins the list.
  void AddAdapterAfterSizeQuery(platform::AdapterFacts adapter);

  void SetTcpRows(std::vector<win32::MIB_TCPROW_OWNER_PID> rows);
  // The size query (no buffer) answers this code.
  void FailTcpSizeQuery(win32::DWORD code);
  // The call with a buffer answers this code.
  void FailTcpRead(win32::DWORD code);
  // After the next size query, this row joins the table.
  void AddTcpRowAfterSizeQuery(win32::MIB_TCPROW_OWNER_PID row);

  int adapter_calls() const { return adapter_calls_.load(); }
  int tcp_calls() const { return tcp_calls_.load(); }
  // Whether every call asked for what the probes ask for.
  bool adapter_arguments_as_expected() const { return adapter_arguments_ok_.load(); }
  bool tcp_arguments_as_expected() const { return tcp_arguments_ok_.load(); }

  win32::ULONG GetAdaptersAddresses(win32::ULONG family, win32::ULONG flags, void* reserved,
                                    win32::IP_ADAPTER_ADDRESSES* addresses,
                                    win32::ULONG* size) override;
  win32::DWORD GetExtendedTcpTable(void* table, win32::DWORD* size, win32::BOOL order,
                                   win32::ULONG address_family, win32::DWORD table_class,
                                   win32::ULONG reserved) override;

 private:
  mutable std::mutex mutex_;
  std::vector<platform::AdapterFacts> adapters_;
  std::optional<win32::ULONG> adapter_error_;
  std::optional<platform::AdapterFacts> adapter_after_size_query_;
  std::vector<win32::MIB_TCPROW_OWNER_PID> rows_;
  std::optional<win32::DWORD> tcp_size_error_;
  std::optional<win32::DWORD> tcp_read_error_;
  std::optional<win32::MIB_TCPROW_OWNER_PID> row_after_size_query_;
  std::atomic<int> adapter_calls_{0};
  std::atomic<int> tcp_calls_{0};
  std::atomic<bool> adapter_arguments_ok_{true};
  std::atomic<bool> tcp_arguments_ok_{true};
};

}  // namespace tavlin::testing
