// The IIDs of the parameterized Windows Runtime interfaces are derived from
// their type signatures: a name-based UUID (SHA-1, version 5) in the
// runtime's namespace 11f47ad5-7b73-42c0-abae-878b1e16adee. Deriving them
// again guards the hand-written constants, which no Wine run can check.

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/windows/geolocation_abi.h"

namespace tavlin::testing {
namespace {

namespace abi = platform::windows::abi;

GUID ParameterizedIid(const std::string& signature) {
  static constexpr std::array<unsigned char, 16> kNamespace = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73,
                                                               0x42, 0xc0, 0xab, 0xae, 0x87, 0x8b,
                                                               0x1e, 0x16, 0xad, 0xee};
  std::string input(kNamespace.begin(), kNamespace.end());
  input += signature;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  // The first 16 bytes, read big-endian into the GUID's fields.
  GUID iid{};
  iid.Data1 = (static_cast<unsigned long>(digest[0]) << 24) | (digest[1] << 16) | (digest[2] << 8) |
              digest[3];
  iid.Data2 = static_cast<unsigned short>((digest[4] << 8) | digest[5]);
  iid.Data3 = static_cast<unsigned short>((digest[6] << 8) | digest[7]);
  std::memcpy(iid.Data4, digest + 8, 8);
  return iid;
}

TEST(GeolocationAbiWinTest, TheParameterizedIidsFollowFromTheirSignatures) {
  struct Case {
    const char* name;
    const char* signature;
    const GUID& iid;
  } cases[] = {
      {"IAsyncOperation<GeolocationAccessStatus>", abi::kAsyncOperationAccessStatusSignature,
       abi::kIid<abi::IAsyncOperation<abi::GeolocationAccessStatus>>},
      {"AsyncOperationCompletedHandler<GeolocationAccessStatus>",
       abi::kAccessStatusHandlerSignature,
       abi::kIid<abi::IAsyncOperationCompletedHandler<abi::GeolocationAccessStatus>>},
      {"IAsyncOperation<Geoposition>", abi::kAsyncOperationGeopositionSignature,
       abi::kIid<abi::IAsyncOperation<abi::IGeoposition*>>},
      {"AsyncOperationCompletedHandler<Geoposition>", abi::kGeopositionHandlerSignature,
       abi::kIid<abi::IAsyncOperationCompletedHandler<abi::IGeoposition*>>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ParameterizedIid(c.signature) == c.iid);
  }
}

TEST(GeolocationAbiWinTest, TheGeopositionSignatureNamesItsDefaultInterface) {
  // The runtime class enters the signature with the IID of IGeoposition.
  const GUID& iid = abi::kIid<abi::IGeoposition>;
  char text[40];
  std::snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  EXPECT_NE(std::string(abi::kAsyncOperationGeopositionSignature).find(text), std::string::npos);
  EXPECT_NE(std::string(abi::kGeopositionHandlerSignature).find(text), std::string::npos);
}

}  // namespace
}  // namespace tavlin::testing
