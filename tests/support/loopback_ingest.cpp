/*
 * Plays the ingest end of the SDK's connection: the raw server's thread calls Respond for an
 * answer, while the test thread queues answers and reads back what came in. Requests are stored
 * only as raw bytes in the server; Envelopes and Payloads parse them afresh on each call.
 * Malformed input therefore shows up as the error text of an envelope and does not disturb the
 * serving thread.
 */
#include "support/loopback_ingest.h"

#include <zlib.h>

#include <stdexcept>
#include <thread>

namespace tavlin::testing {
namespace {

// Only ASCII letters change, so the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Parsing stops at the first malformed part, whose message goes into error. The fields and items
// read before that point stay filled in, so a test should look at error before it trusts the item
// count.
ReceivedEnvelope Read(const std::string& request) {
  ReceivedEnvelope envelope;
  const std::size_t head_end = request.find("\r\n\r\n");
  envelope.request_line = request.substr(0, request.find("\r\n"));
  for (const std::string& line : RawHttpServer::HeaderLines(request)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    // A repeated header name keeps its last value. Leading spaces are dropped, and a value of
    // nothing but spaces becomes empty.
    envelope.headers[Lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
  }
  envelope.raw_body = head_end == std::string::npos ? "" : request.substr(head_end + 4);
  try {
    const auto encoding = envelope.headers.find("content-encoding");
    envelope.body = encoding != envelope.headers.end() && encoding->second == "gzip" ? Gunzip(envelope.raw_body)
                                                                                       : envelope.raw_body;
    const std::string& body = envelope.body;
    std::size_t at = body.find('\n');
    if (at == std::string::npos) throw std::runtime_error("no envelope header line");
    envelope.header = nlohmann::json::parse(body.substr(0, at));
    ++at;
    // At the top of the loop, at is the start of an item header. With the body {}, {"length":2},
    // {} on three lines, each with its line end, it starts at 3, the header ends at 15, the
    // payload takes 16 and 17, and the line end at 18 moves it to 19, the body's size.
    while (at < body.size()) {
      const std::size_t line_end = body.find('\n', at);
      if (line_end == std::string::npos) throw std::runtime_error("an item header without its line end");
      ReceivedItem item;
      item.header = nlohmann::json::parse(body.substr(at, line_end - at));
      // A missing or non-numeric length throws a JSON exception, which the handler below records
      // like the other errors.
      const std::size_t length = item.header.at("length").get<std::size_t>();
      if (line_end + 1 + length > body.size()) throw std::runtime_error("an item longer than the envelope");
      item.payload = body.substr(line_end + 1, length);
      // The payload has to be JSON as well; one that does not parse ends the reading before its
      // item is added.
      item.json = nlohmann::json::parse(item.payload);
      at = line_end + 1 + length;
      // The line end after the last payload is optional, but between two items it is required.
      if (at < body.size()) {
        if (body[at] != '\n') throw std::runtime_error("an item's payload runs past its length");
        ++at;
      }
      envelope.items.push_back(std::move(item));
    }
  } catch (const std::exception& e) {
    envelope.error = e.what();
  }
  return envelope;
}

}  // namespace

std::vector<nlohmann::json> ReceivedEnvelope::Payloads(std::string_view type) const {
  std::vector<nlohmann::json> payloads;
  for (const ReceivedItem& item : items) {
    if (item.header.value("type", "") == type) payloads.push_back(item.json);
  }
  return payloads;
}

// The server's thread may call Respond as soon as the server exists. That works because server_ is
// declared last: the mutex and the queue are built before it and destroyed after its thread has
// been joined.
LoopbackIngest::LoopbackIngest()
    : server_(std::make_unique<RawHttpServer>([this](const std::string&) { return Respond(); })) {}

void LoopbackIngest::Answer(std::string response) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(response));
}

// Header lines are passed without line ends. Response(429, {"Retry-After: 5"}) starts with
// "HTTP/1.1 429 Answer", followed by that header on its own line. The Content-Length of 2 matches
// the two bytes of the body and must change with it.
std::string LoopbackIngest::Response(int status, const std::vector<std::string>& header_lines) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " Answer\r\n";
  for (const std::string& line : header_lines) response += line + "\r\n";
  return response + "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
}

// Runs on the server's thread, hence the lock shared with Answer.
std::string LoopbackIngest::Respond() {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return Response(200);
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string LoopbackIngest::Dsn(std::string_view key, std::string_view project) const {
  return "http://" + std::string(key) + "@127.0.0.1:" + std::to_string(port()) + "/" + std::string(project);
}

std::vector<ReceivedEnvelope> LoopbackIngest::Envelopes() const {
  std::vector<ReceivedEnvelope> envelopes;
  for (const std::string& request : server_->Requests()) envelopes.push_back(Read(request));
  return envelopes;
}

std::vector<nlohmann::json> LoopbackIngest::Payloads(std::string_view type) const {
  std::vector<nlohmann::json> payloads;
  for (const ReceivedEnvelope& envelope : Envelopes()) {
    for (nlohmann::json& payload : envelope.Payloads(type)) payloads.push_back(std::move(payload));
  }
  return payloads;
}

std::size_t LoopbackIngest::RequestCount() const { return server_->Requests().size(); }

bool LoopbackIngest::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A request is counted before its answer is sent, so true does not mean that the client has its
  // response yet.
  while (RequestCount() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Gunzip(std::string_view bytes) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib accept the gzip format only, not a bare
  // zlib stream.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[16384];
  int result = Z_OK;
  // Each round empties up to 16384 bytes of output. Input that stops early makes inflate return
  // Z_BUF_ERROR, which ends the loop instead of spinning.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  // Leftover input also counts as a failure, so bytes after the gzip stream are not silently
  // ignored.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) throw std::runtime_error("not one whole gzip stream");
  return out;
}

}  // namespace tavlin::testing
