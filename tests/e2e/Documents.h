// HubFWCheck's JSON documents as the end-to-end tests read them: a run's
// standard output parsed (a failure when it is none), and a hub of its
// "hubs" by number.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/Station.h"

namespace documents {

inline nlohmann::json Doc(const station::RunResult& r) {
  nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
  return doc;
}

// The hub of a document by its number (1-based "index"); a failure, and
// null, when it has none.
inline const nlohmann::json& HubOf(const nlohmann::json& doc, int index) {
  static const nlohmann::json none;
  for (const nlohmann::json& hub : doc["hubs"])
    if (hub.value("index", 0) == index) return hub;
  ADD_FAILURE() << "no hub " << index << " in " << doc.dump();
  return none;
}

} // namespace documents
