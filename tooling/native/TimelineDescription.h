// A timeline described in JSON, as the tooling writes it for an observed
// run or a predicted branch (tooling/reports/timeline.py), read into the
// drawing's model (preview/Timeline.h):
//
//   {"width": 1000, "source": "run",
//    "axis": {"origin_ms": 0, "origin_text": "...", "caption": "..."},
//    "marks": [{"ms": 40, "lane": "launcher", "kind": "gate", "label": "gate",
//               "detail": "...", "placed": false}],
//    "waits": [{"start_ms": 60, "wait_ms": 1000, "span_ms": 1015, "label": "..."}],
//    "spans": [{"start_ms": 70, "end_ms": 90, "lane": "file_list", "kind": "matches",
//               "label": "..."}]}
//
// Everything but "axis" may be left out ("span_ms" may be null). A key the
// model doesn't have is refused, so a misspelt one is never drawn as its
// default.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "preview/Timeline.h"

namespace launcher::timeline {

// Its what() names the key at fault: "marks[2].ms: a number is wanted".
class BadDescription : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

preview::TimelineModel ReadDescription(std::string_view json);

}  // namespace launcher::timeline
