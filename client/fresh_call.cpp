/*
 * Wraps one library call in two reads of the last-error text, and keeps and classifies a text only
 * when the call changed it.
 */
#include "fresh_call.h"

namespace pmclient {

namespace {

std::string LastError(const pmapi::Api& api) {
  const char* text = api.PmApi_GetLastError != nullptr ? api.PmApi_GetLastError() : nullptr;
  return text != nullptr ? text : "";
}

}  // namespace

Outcome FreshCall(const pmapi::Api& api, const std::function<bool()>& call) {
  if (api.PmApi_ClearLastError != nullptr) api.PmApi_ClearLastError();
  const std::string before = LastError(api);
  Outcome outcome;
  outcome.ok = call();
  if (outcome.ok) return outcome;
  const std::string after = LastError(api);
  // An unchanged text is an older failure's, so it counts as none.
  outcome.text = after == before ? std::string() : Trimmed(after);
  outcome.condition = Classify(outcome.text);
  return outcome;
}

}  // namespace pmclient
