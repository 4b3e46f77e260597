// HubFWCheck's JSON documents against their schemas in docs/schema/: each
// document an end-to-end test makes is handed to tests/e2e/SchemaCheck.py (Debian's
// /usr/bin/python3 with python3-jsonschema), which takes the schema by what
// the document says it is (its report, an error, a manifest, a station.json).
#pragma once

#include <string>
#include <vector>

#include "tests/support/Station.h"

namespace schemacheck {

// The document's problems against its schema, one a line; empty when it
// validates. A validator that cannot run is a problem too.
std::string Problems(const std::string& document);

// Station::RunCheck and RunCheckIn, with every JSON document the run prints
// (--json) checked against its schema: a problem fails the test.
station::RunResult RunCheck(const station::Station& s, const std::vector<std::string>& args = {},
                            int timeoutSeconds = 120);
station::RunResult RunCheckIn(const station::Station& s, const std::string& rel,
                              const std::vector<std::string>& args = {}, int timeoutSeconds = 120);

} // namespace schemacheck

// A test's check that the text is a document valid against its schema.
#define EXPECT_VALID_DOCUMENT(text) EXPECT_EQ(schemacheck::Problems(text), "") << (text)
