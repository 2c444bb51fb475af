#pragma once
// One child process of a golden-path stage, with a cleared environment
// (only PATH, HOME and the stage's own variables) under a wall-clock limit.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "ecosystem_golden_path/evidence.hpp"

namespace zorv {

// Never fails: a child that cannot start, runs past the limit or is ended
// by a signal is described by the outcome.
StageCommandOutcome run_stage_command(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& working_directory, std::chrono::seconds time_limit,
                                      const std::vector<std::pair<std::string, std::string>>& extra_env);

}  // namespace zorv
