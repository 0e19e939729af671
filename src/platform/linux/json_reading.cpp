#include "platform/linux/json_reading.h"

namespace tavlin::platform::linux_standin {

namespace {

struct TooDeep {};

}  // namespace

nlohmann::ordered_json ParseBoundedJson(std::string_view text, int max_depth) {
  using Json = nlohmann::ordered_json;
  // The parser itself keeps its nesting on the heap; the callback stops it
  // before the tree it builds grows deeper than anything may walk.
  const Json::parser_callback_t bound = [max_depth](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start ||
                       event == Json::parse_event_t::array_start;
    if (opens && depth >= max_depth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, bound);
  } catch (const TooDeep&) {
    throw std::runtime_error("nested deeper than " + std::to_string(max_depth) + " levels");
  } catch (const Json::parse_error& e) {
    // The parser's own message quotes the text it stopped at.
    throw std::runtime_error("not valid JSON at byte " + std::to_string(e.byte));
  }
}

}  // namespace tavlin::platform::linux_standin
