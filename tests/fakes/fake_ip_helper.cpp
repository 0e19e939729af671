#include "fakes/fake_ip_helper.h"

namespace tavlin::testing {

using namespace win32;

void FakeIpHelper::SetAdapters(std::vector<platform::AdapterFacts> adapters) {
  std::lock_guard lock(mutex_);
  adapters_ = std::move(adapters);
}

void FakeIpHelper::FailAdapters(ULONG code) {
  std::lock_guard lock(mutex_);
  adapter_error_ = code;
}

void FakeIpHelper::AddAdapterAfterSizeQuery(platform::AdapterFacts adapter) {
  std::lock_guard lock(mutex_);
  adapter_after_size_query_ = std::move(adapter);
}

void FakeIpHelper::SetTcpRows(std::vector<MIB_TCPROW_OWNER_PID> rows) {
  std::lock_guard lock(mutex_);
  rows_ = std::move(rows);
}

void FakeIpHelper::FailTcpSizeQuery(DWORD code) {
  std::lock_guard lock(mutex_);
  tcp_size_error_ = code;
}

void FakeIpHelper::FailTcpRead(DWORD code) {
  std::lock_guard lock(mutex_);
  tcp_read_error_ = code;
}

void FakeIpHelper::AddTcpRowAfterSizeQuery(MIB_TCPROW_OWNER_PID row) {
  std::lock_guard lock(mutex_);
  row_after_size_query_ = row;
}

ULONG FakeIpHelper::GetAdaptersAddresses(ULONG family, ULONG flags, void* reserved,
                                         IP_ADAPTER_ADDRESSES* addresses, ULONG* size) {
  std::lock_guard lock(mutex_);
  ++adapter_calls_;
  constexpr ULONG kExpectedFlags =
      GAA_FLAG_INCLUDE_WINS_INFO | GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_ALL_INTERFACES;
  if (family != AF_UNSPEC || flags != kExpectedFlags || reserved != nullptr) adapter_arguments_ok_ = false;
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (adapter_error_) return *adapter_error_;
  const ULONG result = platform::WriteAdapterAddresses(adapters_, addresses, size);
  if (result == ERROR_BUFFER_OVERFLOW && adapter_after_size_query_) {
    adapters_.push_back(std::move(*adapter_after_size_query_));
    adapter_after_size_query_.reset();
  }
  return result;
}

DWORD FakeIpHelper::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG address_family,
                                        DWORD table_class, ULONG reserved) {
  std::lock_guard lock(mutex_);
  ++tcp_calls_;
  if (!order || address_family != AF_INET || table_class != TCP_TABLE_OWNER_PID_ALL || reserved != 0) {
    tcp_arguments_ok_ = false;
  }
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (table == nullptr) {
    if (tcp_size_error_) return *tcp_size_error_;
    const DWORD result = platform::WriteTcpTable(rows_, nullptr, size);
    if (row_after_size_query_) {
      rows_.push_back(*row_after_size_query_);
      row_after_size_query_.reset();
    }
    return result;
  }
  if (tcp_read_error_) return *tcp_read_error_;
  return platform::WriteTcpTable(rows_, table, size);
}

}  // namespace tavlin::testing
