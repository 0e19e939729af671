// The handler on libcurl. How the certificate hook meets OpenSSL:
//
// libcurl hands every new connection's SSL_CTX to CURLOPT_SSL_CTX_FUNCTION
// before the handshake. There the handler installs
// SSL_CTX_set_cert_verify_callback, which replaces OpenSSL's own call of
// X509_verify_cert for the server's certificate. The callback runs the
// platform's standard validation (server_validation.h) of what the server
// sent, for the request's host name (or IP address), then hands the server's
// certificate, the chain that validation built and its policy flags to the
// hook. When the hook refuses, the callback fails the handshake with the
// validation's first error, or X509_V_ERR_APPLICATION_VERIFICATION when it
// found none; libcurl reports CURLE_PEER_FAILED_VERIFICATION. libcurl's own
// checks (CURLOPT_SSL_VERIFYPEER and VERIFYHOST) stay on and agree with the
// callback's result. libcurl itself loads no trusted roots (no CA file or
// path is set): the validation brings its own.
//
// The TLS session cache is off, so that every new connection is a full
// handshake that the hook sees.
//
// libcurl's callbacks are C frames: nothing thrown in the body, header or
// TLS callbacks may cross them. Each catches what it throws, aborts the
// transfer and leaves the exception for Perform to throw again once
// curl_easy_perform has returned.

#include "sdk/net/http_client_handler.h"

// OpenSSL before libcurl: on Windows, curl.h brings in wincrypt.h, whose
// X509_NAME and kin would otherwise rewrite OpenSSL's declarations.
#include <openssl/ssl.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "base/async/thread_pool.h"
#include "base/errors.h"
#include "base/text/strings.h"
#include "base/url.h"
#include "platform/default_proxy.h"
#include "sdk/net/curl_error_kinds.h"
#include "sdk/net/http_errors.h"
#include "sdk/net/server_validation.h"

namespace tavlin::net {
namespace {

void InitializeCurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw InvalidOperationError(std::string("curl_global_init failed: ") + curl_easy_strerror(result));
  }
}

struct CurlSlist {
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  void Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list = grown;
  }
};

bool IsRedirect(long status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

std::string Describe(HttpRequestErrorKind kind) {
  switch (kind) {
    case HttpRequestErrorKind::NameResolutionError: return "The host name could not be resolved";
    case HttpRequestErrorKind::ConnectionError: return "The connection to the server failed";
    case HttpRequestErrorKind::SecureConnectionError: return "The SSL connection could not be established";
    case HttpRequestErrorKind::HttpProtocolError: return "The HTTP exchange broke the protocol";
    case HttpRequestErrorKind::UserAuthenticationError: return "The authentication failed";
    case HttpRequestErrorKind::ProxyTunnelError: return "The proxy tunnel could not be established";
    case HttpRequestErrorKind::InvalidResponse: return "The server sent an invalid response";
    case HttpRequestErrorKind::ResponseEnded: return "The response ended prematurely";
    case HttpRequestErrorKind::ConfigurationLimitExceeded: return "A configured limit was exceeded";
    default: return "An error occurred while sending the request";
  }
}

}  // namespace

HttpRequestErrorKind KindOfCurlError(int curl_code, long proxy_connect_status) {
  if (proxy_connect_status != 0 && proxy_connect_status != 200) return HttpRequestErrorKind::ProxyTunnelError;
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpRequestErrorKind::NameResolutionError;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return HttpRequestErrorKind::ConnectionError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpRequestErrorKind::SecureConnectionError;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return HttpRequestErrorKind::HttpProtocolError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNSUPPORTED_PROTOCOL:  // an answer that is not HTTP/1.x (the scheme is checked before)
      return HttpRequestErrorKind::InvalidResponse;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpRequestErrorKind::ResponseEnded;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      return HttpRequestErrorKind::UserAuthenticationError;
    case CURLE_PROXY:
      return HttpRequestErrorKind::ProxyTunnelError;
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpRequestErrorKind::ConfigurationLimitExceeded;
    default:
      return HttpRequestErrorKind::Unknown;
  }
}

struct HttpClientHandler::Impl {
  CURL* curl = nullptr;
  std::mutex exchange_mutex;  // one transfer at a time
  ServerCertificateValidator validator;
  bool https_only = false;

  // State of the transfer under way.
  std::string host;     // without the brackets of an IPv6 literal
  bool host_is_ip = false;
  std::exception_ptr hook_error;      // thrown by the validation or the hook
  std::exception_ptr callback_error;  // thrown while taking in the answer
  std::vector<HttpHeader> headers;
  std::string body;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // A count other than the one given aborts the transfer (CURLE_WRITE_ERROR).
  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    try {
      impl->body.append(data, size * count);
      return size * count;
    } catch (...) {
      impl->callback_error = std::current_exception();
      return size * count == 0 ? 1 : 0;
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    try {
      impl->TakeHeaderLine(std::string_view(data, size * count));
      return size * count;
    } catch (...) {
      impl->callback_error = std::current_exception();
      return size * count == 0 ? 1 : 0;
    }
  }

  void TakeHeaderLine(std::string_view line) {
    // A status line starts the headers of a new answer (after 100 Continue).
    if (line.substr(0, 5) == "HTTP/") {
      headers.clear();
      return;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      headers.push_back({std::string(text::Trim(line.substr(0, colon))),
                         std::string(text::Trim(line.substr(colon + 1)))});
    }
  }

  static CURLcode OnSslContext(CURL*, void* ssl_ctx, void* self) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &Impl::VerifyServer, self);
    return CURLE_OK;
  }

  static int VerifyServer(X509_STORE_CTX* store, void* self) {
    auto* impl = static_cast<Impl*>(self);
    int refusal = X509_V_ERR_APPLICATION_VERIFICATION;
    try {
      ServerValidation found = ValidateServer(store, impl->host, impl->host_is_ip);
      const bool accepted = impl->validator
                                ? impl->validator(found.certificate, found.chain.get(), found.errors)
                                : found.errors == SslPolicyErrors::None;
      if (accepted) {
        // The handshake keeps the chain that was validated as its verified chain.
        X509_STORE_CTX_set0_verified_chain(store, found.chain.release());
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
      }
      if (found.verify_error != X509_V_OK) refusal = found.verify_error;
    } catch (...) {
      impl->hook_error = std::current_exception();
    }
    X509_STORE_CTX_set_error(store, refusal);
    return 0;
  }

  void Check(CURLcode code) {
    if (code != CURLE_OK) {
      throw InvalidOperationError(std::string("curl_easy_setopt failed: ") + curl_easy_strerror(code));
    }
  }

  template <class Value>
  void Set(CURLoption option, Value value) {
    Check(curl_easy_setopt(curl, option, value));
  }

  // What holds for every request of the handle. The handle is never reset
  // (curl_easy_reset of libcurl 7.88 loses the cookie-file list it frees
  // nowhere else); the options of a request are set anew for each one.
  void SetHandleOptions() {
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_ERRORBUFFER, error_buffer);
    Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Set(CURLOPT_FOLLOWLOCATION, 0L);
    Set(CURLOPT_COOKIEFILE, "");  // the in-memory cookie store of this handle
    Set(CURLOPT_SSL_VERIFYPEER, 1L);
    Set(CURLOPT_SSL_VERIFYHOST, 2L);
    Set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // The standard validation brings its own trusted roots.
    Set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    Set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    Set(CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
    Set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(this));
    Set(CURLOPT_NOPROXY, "");
    Set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    Set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    Set(CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    Set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    Set(CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    Set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  }

  // One request without following redirects. The caller holds exchange_mutex.
  HttpResponse Perform(const HttpRequest& request, const Url& url,
                       std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout,
                       std::optional<std::string>* redirect) {
    // The proxy lookup (a configuration script, perhaps) counts against the time-out.
    const auto proxy = platform::GetDefaultProxy(request.url);
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) throw HttpTimeoutError(timeout);

    host = std::string(url.BareHost());
    host_is_ip = url.HostIsIpv6Literal() || url.HostIsIpv4Literal();
    hook_error = nullptr;
    callback_error = nullptr;
    headers.clear();
    body.clear();
    error_buffer[0] = '\0';

    Set(CURLOPT_URL, EscapeUrlForRequest(request.url).c_str());
    Set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
    // The proxy is always named, so libcurl never reads the environment itself.
    const std::string proxy_uri = proxy ? proxy->Uri() : std::string();
    Set(CURLOPT_PROXY, proxy_uri.c_str());

    CurlSlist header_lines;
    // libcurl's own defaults that the client does not send.
    header_lines.Append("Accept:");
    header_lines.Append("Expect:");
    for (const auto& h : request.headers.entries()) {
      // "Name;" is libcurl's way of sending a header with an empty value;
      // "Name:" with nothing but white space after it would drop the header.
      const bool blank = h.value.find_first_not_of(" \t") == std::string::npos;
      header_lines.Append(blank ? h.name + ";" : h.name + ": " + h.value);
    }
    if (request.content) header_lines.Append("Content-Type: " + request.content->content_type);
    Set(CURLOPT_HTTPHEADER, header_lines.list);

    // What an earlier request of this handle set is undone first; setting
    // POSTFIELDS selects POST, so the method comes after it.
    Set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    Set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    Set(CURLOPT_NOBODY, 0L);
    if (request.method == "GET") {
      Set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
      Set(CURLOPT_NOBODY, 1L);
    } else {
      if (request.method == "POST") {
        Set(CURLOPT_POST, 1L);
      } else {
        Set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
      }
      // The bytes stay with the request, which outlives the transfer.
      static const std::string kNoBytes;
      const std::string& bytes = request.content ? request.content->bytes : kNoBytes;
      Set(CURLOPT_POSTFIELDS, bytes.data());
      Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    }

    CURLcode code;
    {
      async::ThreadPool::BlockingScope blocking;
      code = curl_easy_perform(curl);
    }
    // The list dies with this call; the handle keeps no pointer to it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    if (callback_error) std::rethrow_exception(std::exchange(callback_error, nullptr));
    if (code != CURLE_OK) Fail(code, timeout);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status_code = static_cast<int>(status);
    response.headers = std::move(headers);
    response.body = std::move(body);
    char* location = nullptr;
    if (IsRedirect(status) && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      *redirect = std::string(location);
    }
    return response;
  }

  [[noreturn]] void Fail(CURLcode code, std::chrono::milliseconds timeout) {
    if (hook_error) {
      std::string inner;
      try {
        std::rethrow_exception(hook_error);
      } catch (const std::exception& e) {
        inner = e.what();
      } catch (...) {
        inner = "unknown error";
      }
      throw HttpRequestError(HttpRequestErrorKind::SecureConnectionError,
                             Describe(HttpRequestErrorKind::SecureConnectionError) +
                                 ": the certificate check failed: " + inner);
    }
    if (code == CURLE_OPERATION_TIMEDOUT) throw HttpTimeoutError(timeout);
    if (code == CURLE_URL_MALFORMAT) {
      throw InvalidArgumentError(std::string("Invalid URI: ") + curl_easy_strerror(code));
    }
    long connect_status = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    const HttpRequestErrorKind kind = KindOfCurlError(code, connect_status);
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    throw HttpRequestError(kind, Describe(kind) + " (" + detail + ")");
  }
};

HttpClientHandler::HttpClientHandler() : impl_(std::make_unique<Impl>()) {
  InitializeCurlOnce();
  impl_->curl = curl_easy_init();
  if (impl_->curl == nullptr) throw InvalidOperationError("curl_easy_init failed");
  try {
    impl_->SetHandleOptions();
  } catch (...) {
    curl_easy_cleanup(impl_->curl);
    throw;
  }
}

HttpClientHandler::~HttpClientHandler() { curl_easy_cleanup(impl_->curl); }

void HttpClientHandler::SetServerCertificateValidator(ServerCertificateValidator validator) {
  std::lock_guard lock(impl_->exchange_mutex);
  impl_->validator = std::move(validator);
}

void HttpClientHandler::SetAcceptAnyContentEncoding(bool accept) {
  std::lock_guard lock(impl_->exchange_mutex);
  // "" lists every encoding this libcurl decodes; null asks for none.
  impl_->Set(CURLOPT_ACCEPT_ENCODING, accept ? "" : static_cast<const char*>(nullptr));
}

void HttpClientHandler::SpeakHttpsOnly() {
  std::lock_guard lock(impl_->exchange_mutex);
  impl_->https_only = true;
  // libcurl refuses anything else too, whatever leads it there.
  impl_->Set(CURLOPT_PROTOCOLS_STR, "https");
  impl_->Set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

HttpResponse HttpClientHandler::Send(const HttpRequest& request, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::unique_lock lock(impl_->exchange_mutex, std::defer_lock);
  {
    async::ThreadPool::BlockingScope blocking;
    lock.lock();
  }

  HttpRequest current = request;
  for (int redirects = 0;;) {
    const Url url = ParseAbsoluteUrlOrThrow(current.url);
    // Checked here, so that libcurl's "unsupported protocol" can only mean
    // an answer that is not HTTP.
    if (url.scheme != "https" && (impl_->https_only || url.scheme != "http")) {
      throw NotSupportedError(impl_->https_only ? "The URI scheme is not supported: this handler speaks https only"
                                                : "The URI scheme is not supported: only http and https are");
    }
    std::optional<std::string> location;
    HttpResponse response = impl_->Perform(current, url, deadline, timeout, &location);
    if (!location) return response;
    const auto target = ParseAbsoluteUrl(*location);
    // Only http and https are followed, and never from a secure to a plain one.
    if (!target || (target->scheme != "http" && target->scheme != "https") ||
        (url.scheme == "https" && target->scheme != "https")) {
      return response;
    }
    if (++redirects > kMaxAutomaticRedirections) return response;
    current.url = *location;
    current.headers.Remove("Authorization");
    const int status = response.status_code;
    if (current.method == "POST" && status != 307 && status != 308) {
      current.method = "GET";
      current.content.reset();
    }
  }
}

}  // namespace tavlin::net
