// Runs the self-upgrade on a thread of the blocking pool while the command
// runner's thread waits, then prints the report as text or JSON.
#include "main/upgrade_arm.hpp"

#include <future>
#include <iostream>

#include "interpreter/async_runtime.hpp"
#include "main/diagnostic_output.hpp"
#include "support/utf8_text.hpp"
#include "upgrade/upgrade_command.hpp"

namespace zorv {

namespace {

using TaskOutcome = std::optional<Result<UpgradeReport, std::string>>;

// The task's result, or nothing when the task itself failed.
TaskOutcome await_upgrade_task(UpgradeRequest request) {
    std::promise<TaskOutcome> promise;
    auto answer = promise.get_future();
    spawn_blocking_with_reply<TaskOutcome>(
        shared_runtime(), [request = std::move(request)]() -> TaskOutcome { return run_upgrade_task(request); },
        TaskOutcome{}, [&promise](TaskOutcome outcome) { promise.set_value(std::move(outcome)); });
    return answer.get();
}

void print_text_report(const UpgradeReport& report) {
    std::cout << "Zorv " << report.current_version << " \u2192 " << report.target_version << ": " << report.status
              << " (" << lossy_utf8_text(report.destination) << "; " << report.installation << ")\n"
              << std::flush;
    if (report.backup) std::cerr << "Recovery backup: " << lossy_utf8_text(*report.backup) << "\n" << std::flush;
}

// With --json a failure is a JSON document too, with the same status.
[[noreturn]] void exit_with_upgrade_error(const cmd::Upgrade& upgrade, std::string_view message, int status) {
    if (upgrade.json) exit_with_command_error_document("upgrade", message, status);
    exit_with_cli_error(message, status);
}

}  // namespace

void run_upgrade_arm(const cmd::Upgrade& upgrade) {
    auto outcome = await_upgrade_task(UpgradeRequest{upgrade.version, upgrade.check, upgrade.allow_downgrade});
    if (!outcome) exit_with_upgrade_error(upgrade, "upgrade task failed: task panicked", 6);
    if (!*outcome) exit_with_upgrade_error(upgrade, outcome->error(), 4);
    const UpgradeReport& report = **outcome;
    if (upgrade.json) {
        auto json = upgrade_report_json(report);
        if (!json) exit_with_upgrade_error(upgrade, json.error(), 6);
        std::cout << *json << "\n" << std::flush;
    } else {
        print_text_report(report);
    }
    exit_process(0);
}

}  // namespace zorv
