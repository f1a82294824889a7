// One call into the library whose failure carries its own text. The library never empties its
// last-error text and leaves it alone for some failures, so a text read after a failure may be
// an older failure's; emptying it before the call makes whatever is there afterwards the call's.
// Run only where the library may be called (never from inside another of its calls).
#pragma once

#include <functional>
#include <string>

#include "library_texts.h"
#include "pmapi_loader.h"

namespace pmclient {

struct Outcome {
  bool ok = false;
  std::string text;                          // when not ok: the call's own text, trimmed; "" when it set none
  Condition condition = Condition::kNoText;  // when not ok: what that text says
};

// Empties the last-error text, runs call (true: it worked) and reads what the call left. With a
// library too old to empty the text, a text the call did not change counts as none.
Outcome FreshCall(const pmapi::Api& api, const std::function<bool()>& call);

}  // namespace pmclient
