#pragma once
// Temporaries whose names record the process that made them, so that a
// later run can remove what a killed run left behind (a run killed with
// SIGKILL cleans up nothing) without touching one still being written.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorv {

// "{pid}-": the piece of a temporary's name that records this process.
std::string process_name_tag();

// The process id at the start of `text` ("{digits}-"), and what follows
// the hyphen; nothing when `text` does not start so.
struct ProcessTagged {
    pid_t pid = 0;
    std::string_view rest;
};
std::optional<ProcessTagged> read_process_tag(std::string_view text);

// Whether a process of that id exists (ours, another user's, a zombie).
bool process_is_running(pid_t pid);

// The process a name records, when it is one of the temporaries a sweep
// is looking for.
using RecordedProcess = std::function<std::optional<pid_t>(std::string_view name)>;

// Removes the regular files directly in `directory` (never a link there)
// whose recorded process no longer runs. A name that cannot be removed is
// left: a leftover costs room, never the run.
void remove_stale_temporaries(const std::string& directory, const RecordedProcess& recorded);

}  // namespace zorv
