// The error-reporting client's transport accepts every content encoding in
// answers; the SDK's own requests ask for none.

#include <gtest/gtest.h>

#include <algorithm>

#include "TavlinVerify.App/reporting/gzip.h"
#include "sdk/net/http_client_handler.h"
#include "support/loopback_ingest.h"
#include "support/raw_http_server.h"

namespace tavlin::app {
namespace {

const std::string kText = "a body that the server compressed";

// Content-Length counts the compressed bytes, since those are what travels; the length of kText
// would cut the body short or leave the client waiting.
std::string GzipAnswer() {
  const std::string body = GzipCompress(kText);
  return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The name is matched on a lower-case copy because header names ignore case, while the value is
// cut from the original line, with any space after the colon kept. None means that the request had
// no such header.
std::optional<std::string> AcceptEncoding(const std::string& request) {
  for (const std::string& line : testing::RawHttpServer::HeaderLines(request)) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.starts_with("accept-encoding:")) return line.substr(line.find(':') + 1);
  }
  return std::nullopt;
}

TEST(AcceptAnyContentEncodingTest, AsksForEveryEncodingAndDecodesTheAnswer) {
  testing::RawHttpServer server(GzipAnswer());
  net::HttpClientHandler handler;
  handler.SetAcceptAnyContentEncoding(true);
  net::HttpRequest request;
  request.url = server.BaseUrl() + "/";
  const net::HttpResponse response = handler.Send(request, std::chrono::seconds(20));
  EXPECT_EQ(response.body, kText);
  // Stops the test here when no request arrived, before the first one is indexed.
  ASSERT_EQ(server.Requests().size(), 1u);
  const auto accepted = AcceptEncoding(server.Requests()[0]);
  ASSERT_TRUE(accepted);
  // Searched as substrings, so the order of the encodings and further ones in the list do not
  // matter.
  for (const char* encoding : {"gzip", "deflate", "br"}) {
    EXPECT_NE(accepted->find(encoding), std::string::npos) << *accepted;
  }
}

TEST(AcceptAnyContentEncodingTest, IsOffUnlessAskedFor) {
  testing::RawHttpServer server(GzipAnswer());
  net::HttpClientHandler handler;
  net::HttpRequest request;
  request.url = server.BaseUrl() + "/";
  const net::HttpResponse response = handler.Send(request, std::chrono::seconds(20));
  // Gunzip can restore the text only if the handler left the body compressed.
  EXPECT_EQ(testing::Gunzip(response.body), kText);  // the bytes as they came
  EXPECT_FALSE(AcceptEncoding(server.Requests().at(0)));

  // Switching the option on and off again must leave the same handler as it started, with no
  // header sent and no decoding done.
  handler.SetAcceptAnyContentEncoding(true);
  handler.SetAcceptAnyContentEncoding(false);
  const net::HttpResponse again = handler.Send(request, std::chrono::seconds(20));
  EXPECT_FALSE(AcceptEncoding(server.Requests().at(1)));
  EXPECT_EQ(testing::Gunzip(again.body), kText);
}

}  // namespace
}  // namespace tavlin::app
