#pragma once
// A call can have its "result" read straight into a record while the response line is parsed,
// instead of through a generic JSON tree. Large lines are read with simdjson on a worker thread;
// small ones, and any line simdjson refuses, take the generic path on the event loop. Both
// functions must give the same record, or fail with the same error, for the same value.

#include "utils/json.h"

#include <any>

namespace simdjson::dom {
class element;
}

namespace quorvane {

struct ResultDecoder {
    std::any (*fromElement)(const simdjson::dom::element &result); // any thread
    std::any (*fromJson)(const Json &result); // the event loop
};

} // namespace quorvane
