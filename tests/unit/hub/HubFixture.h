// Fixture of the hub stage tests: the shared stage fixture (a temporary
// working folder for the result file and the debug log, and a simulated
// machine folder whose bench.json each test writes before it enumerates),
// with the hub tests' own helpers.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/Context.h"
#include "tests/support/stage/StageFixture.h"

namespace hubtest {

using stagetest::Crlf;
using stagetest::SimDir;

class HubStageTest : public stagetest::StageTest {};

// One hub of bench.json.
nlohmann::json BenchHub(const std::string& vid, const std::string& pid, const std::string& fwVer,
                        int hubType = 10);

// The 701 bytes of a target table as lower-case hexadecimal.
std::string TableHex(const TargetIdTable& table);

} // namespace hubtest
