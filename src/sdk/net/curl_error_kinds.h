#pragma once

#include "sdk/net/http_errors.h"

namespace tavlin::net {

// The kind of a failed libcurl transfer: its CURLcode and, when it went
// through a proxy tunnel, the proxy's answer to CONNECT (0 when none was
// asked). A refused tunnel is a proxy failure whatever libcurl calls it.
HttpRequestErrorKind KindOfCurlError(int curl_code, long proxy_connect_status);

}  // namespace tavlin::net
