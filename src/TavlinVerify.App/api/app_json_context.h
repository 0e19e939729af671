#pragma once
// AppJsonContext: the app's JSON writer for the local API's error body,
// {"meta":{"error":...,"message":...}}: keys in camelCase in field order,
// absent fields left out, compact, texts escaped by the default rules (the
// quotation mark, & ' + < > and the grave accent, controls and everything
// beyond ASCII as \uXXXX). It shares nothing with the SDK's records.
//
// Thread contract: the shared instance holds no mutable state.

#include <optional>
#include <string>

namespace tavlin::app {

struct ApiErrorMeta {
  std::optional<std::string> Error;    // "ERROR_..."
  std::optional<std::string> Message;  // set only for failures the middleware answers
};

struct ApiErrorResponse {
  std::optional<ApiErrorMeta> Meta;
};

class AppJsonContext {
 public:
  static const AppJsonContext& Default();

  // The UTF-8 JSON text of the record.
  std::string Write(const ApiErrorResponse& response) const;

 private:
  AppJsonContext() = default;
};

}  // namespace tavlin::app
