#include "tooling/native/TimelineDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace launcher::timeline {
namespace {

using Json = nlohmann::json;

// One object of the description, at `where`, its keys checked against those
// it may have.
class Object {
 public:
  Object(const Json& json, std::string where, std::initializer_list<std::string_view> keys)
      : json_(json), where_(std::move(where)) {
    if (!json.is_object()) Fail("", "an object is wanted");
    for (const auto& item : json.items()) {
      if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
        Fail(item.key(), "no such key");
      }
    }
  }

  bool Has(const char* key) const { return json_.contains(key) && !json_.at(key).is_null(); }

  const Json& At(const char* key) const {
    if (!Has(key)) Fail(key, "missing");
    return json_.at(key);
  }

  double Number(const char* key, std::optional<double> otherwise = std::nullopt) const {
    if (!Has(key) && otherwise) return *otherwise;
    const Json& value = At(key);
    if (!value.is_number() || !std::isfinite(value.get<double>())) Fail(key, "a number is wanted");
    return value.get<double>();
  }

  template <typename Integer>
  Integer Whole(const char* key, Integer least, std::optional<Integer> otherwise = {}) const {
    if (!Has(key) && otherwise) return *otherwise;
    const Json& value = At(key);
    const double number = value.is_number() ? value.get<double>() : std::nan("");
    if (!(std::trunc(number) == number && number >= static_cast<double>(least) &&
          number <= static_cast<double>(std::numeric_limits<Integer>::max()))) {
      Fail(key, "a whole number from " + std::to_string(least) + " is wanted");
    }
    return static_cast<Integer>(number);
  }

  std::string Text(const char* key, std::optional<std::string> otherwise = std::nullopt) const {
    if (!Has(key) && otherwise) return *otherwise;
    const Json& value = At(key);
    if (!value.is_string()) Fail(key, "a string is wanted");
    return value.get<std::string>();
  }

  bool Flag(const char* key) const {
    if (!Has(key)) return false;
    const Json& value = At(key);
    if (!value.is_boolean()) Fail(key, "true or false is wanted");
    return value.get<bool>();
  }

  std::string Lane(const char* key) const {
    std::string lane = Text(key);
    if (!preview::IsTimelineLane(lane)) Fail(key, "no lane " + lane);
    return lane;
  }

  // `read(element, where)` for each element of the array at `key`, if any.
  template <typename Read>
  void Each(const char* key, Read read) const {
    if (!Has(key)) return;
    const Json& value = At(key);
    if (!value.is_array()) Fail(key, "an array is wanted");
    for (std::size_t i = 0; i < value.size(); ++i) {
      read(value[i], Path(key) + "[" + std::to_string(i) + "]");
    }
  }

 private:
  std::string Path(std::string_view key) const {
    if (key.empty()) return where_.empty() ? "the description" : where_;
    return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
  }

  [[noreturn]] void Fail(std::string_view key, const std::string& why) const {
    throw BadDescription(Path(key) + ": " + why);
  }

  const Json& json_;
  std::string where_;
};

}  // namespace

preview::TimelineModel ReadDescription(std::string_view json) {
  Json parsed;
  try {
    parsed = Json::parse(json);
  } catch (const Json::parse_error& error) {
    throw BadDescription(std::string("not JSON: ") + error.what());
  }
  const Object top(parsed, "", {"width", "source", "axis", "marks", "waits", "spans"});
  preview::TimelineModel model;
  model.width = top.Whole<int>("width", 200, 1000);
  model.source = top.Text("source", "");
  const Object axis(top.At("axis"), "axis", {"origin_ms", "origin_text", "caption"});
  model.axis = {axis.Number("origin_ms", 0.0), axis.Text("origin_text"), axis.Text("caption")};
  top.Each("marks", [&](const Json& element, std::string where) {
    const Object mark(element, std::move(where),
                      {"ms", "lane", "kind", "label", "detail", "placed"});
    model.marks.push_back({mark.Number("ms"), mark.Lane("lane"), mark.Text("kind"),
                           mark.Text("label"), mark.Text("detail", ""), mark.Flag("placed")});
  });
  top.Each("waits", [&](const Json& element, std::string where) {
    const Object wait(element, std::move(where), {"start_ms", "wait_ms", "span_ms", "label"});
    std::optional<double> span;
    if (wait.Has("span_ms")) span = wait.Number("span_ms");
    model.waits.push_back({wait.Number("start_ms"), wait.Whole<std::uint32_t>("wait_ms", 0), span,
                           wait.Text("label", "")});
  });
  top.Each("spans", [&](const Json& element, const std::string& where) {
    const Object span(element, where, {"start_ms", "end_ms", "lane", "kind", "label"});
    const double start = span.Number("start_ms");
    const double end = span.Number("end_ms");
    if (end < start) throw BadDescription(where + ": end_ms before start_ms");
    model.spans.push_back(
        {start, end, span.Lane("lane"), span.Text("kind"), span.Text("label", "")});
  });
  return model;
}

}  // namespace launcher::timeline
