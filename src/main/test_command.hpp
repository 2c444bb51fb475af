#pragma once
// `zorv test`: every fixture script directly inside tests/ runs in a child
// process of this executable and its normalised output is compared with the
// snapshot beside it (written when missing or with --update).
#include <chrono>
#include <string>
#include <string_view>

#include "main/commands.hpp"
#include "support/result.hpp"

namespace zorv {

// Seconds a fixture's child may run before it is killed and the fixture
// fails; ZORV_TEST_TIMEOUT_SECONDS overrides it.
inline constexpr uint64_t kDefaultFixtureTimeoutSeconds = 300;

// The process status: 0, 3 when a fixture failed, 5 when tests/ cannot be
// listed.
int run_test_fixtures(bool update, cmd::TestRuntime runtime, bool verbose);

// The child's trimmed output (stdout, then stderr), or a failure message.
Result<std::string, std::string> run_fixture_child(const std::string& executable, const std::string& fixture,
                                                   bool interpreter, std::chrono::seconds time_limit);

// A duration in the largest of s, ms, µs and ns that it reaches, with two
// decimals ("12.35ms").
std::string format_fixture_duration(std::chrono::nanoseconds elapsed);

// The fixture's time limit from the environment, or the default.
std::chrono::seconds fixture_time_limit();

}  // namespace zorv
