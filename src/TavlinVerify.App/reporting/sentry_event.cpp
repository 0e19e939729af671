#include "TavlinVerify.App/reporting/sentry_event.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "TavlinVerify.App/reporting/secret_filter.h"
#include "base/errors.h"
#include "sdk/net/http_errors.h"

namespace tavlin::app {
namespace {

// The type of the exception being handled, for one that is no std::exception.
std::string CurrentExceptionTypeName() {
#if defined(__GLIBCXX__)
  if (const std::type_info* type = abi::__cxa_current_exception_type()) return ReadableTypeName(type->name());
#endif
  return "unknown";
}

void Describe(const std::exception& e, SentryException& link, std::exception_ptr& inner) {
  link.type = ReadableTypeName(typeid(e).name());
  link.value = ScrubSecrets(e.what());
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) inner = nested->nested_ptr();
}

}  // namespace

std::string ReadableTypeName(const char* type_info_name) {
  std::string name = type_info_name;
#if defined(__GLIBCXX__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type_info_name, nullptr, nullptr, &status),
                                                   std::free);
  if (status == 0 && demangled) name = demangled.get();
#endif
  // std::throw_with_nested throws a library type derived from the thrown
  // one; the report names the one the code threw.
  static constexpr std::string_view kNestedWrapper = "std::_Nested_exception<";
  if (name.starts_with(kNestedWrapper) && name.ends_with('>')) {
    name = name.substr(kNestedWrapper.size(), name.size() - kNestedWrapper.size() - 1);
  }
  return name;
}

std::vector<SentryException> BuildExceptionChain(std::exception_ptr error) noexcept {
  std::vector<SentryException> chain;
  try {
    while (error && chain.size() < kMaxExceptionChain) {
      SentryException link;
      std::exception_ptr inner;
      try {
        std::rethrow_exception(error);
      } catch (const SocketError& e) {
        Describe(e, link, inner);
        link.socket_error_code = e.code();
      } catch (const net::HttpRequestError& e) {
        Describe(e, link, inner);
        link.http_request_failure = std::string(net::HttpRequestErrorKindName(e.kind()));
      } catch (const net::HttpTimeoutError& e) {
        Describe(e, link, inner);
        link.http_request_failure = std::string(kHttpTimeoutFailureName);
      } catch (const std::exception& e) {
        Describe(e, link, inner);
      } catch (const std::nested_exception& nested) {
        link.type = CurrentExceptionTypeName();
        inner = nested.nested_ptr();
      } catch (...) {
        link.type = CurrentExceptionTypeName();
      }
      chain.push_back(std::move(link));
      error = inner;
    }
  } catch (...) {
    // Out of memory while describing: the links read so far are the report.
  }
  return chain;
}

}  // namespace tavlin::app
