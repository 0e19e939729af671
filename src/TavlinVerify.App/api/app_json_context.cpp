/*
 * Serialises the local API's error response by driving a JsonWriter through nested objects,
 * leaving out absent parts instead of writing them as null.
 */
#include "TavlinVerify.App/api/app_json_context.h"

#include "sdk/wire/json_writer.h"

namespace tavlin::app {

namespace {

constexpr JsonKey kMeta("meta");
constexpr JsonKey kError("error");
constexpr JsonKey kMessage("message");

}  // namespace

// The instance is deliberately never deleted, so the reference stays valid even while other
// statics are destroyed at exit.
const AppJsonContext& AppJsonContext::Default() {
  static const AppJsonContext* const instance = new AppJsonContext;
  return *instance;
}

// The SDK's writer follows the same default escaping rules.
std::string AppJsonContext::Write(const ApiErrorResponse& response) const {
  JsonWriter writer;
  writer.StartObject();
  // Without Meta the result is {}; with a Meta holding neither text it is {"meta":{}}.
  if (response.Meta) {
    writer.Key(kMeta.View());
    writer.StartObject();
    if (response.Meta->Error) {
      writer.Key(kError.View());
      writer.String(*response.Meta->Error);
    }
    if (response.Meta->Message) {
      writer.Key(kMessage.View());
      writer.String(*response.Meta->Message);
    }
    writer.EndObject();
  }
  writer.EndObject();
  return writer.Take();
}

}  // namespace tavlin::app
