#pragma once
// Deciding whether a path that came from outside (a script argument, an
// archive entry, a request path, a module import) may be used beneath a
// root. Every routine answers its result or a complete message for the end
// user; none keeps state. Lexical checks alone only keep the text of a path
// inside the root; confinement against symbolic links resolves root and
// candidate first and then compares them.
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The relative path rebuilt with single "/" separators after backslashes
// were read as "/"; "." components dropped. Refuses empty, NUL, absolute,
// drive-prefixed and ".." paths.
Result<std::string, std::string> normalize_safe_relative_path(std::string_view path, std::string_view what);

// root + "/" + relative, refusing absolute, ".." and drive-prefixed parts.
// Nothing on disk is consulted.
Result<std::string, std::string> validate_safe_relative_path(std::string_view root, std::string_view relative,
                                                             std::string_view what);

// The canonical absolute form of an existing path (realpath).
Result<std::string, std::string> resolve_existing_path(std::string_view path, std::string_view what);

// realpath(3): the canonical absolute form, or the errno (kPathHasNul of
// plain_io for a path holding NUL).
Result<std::string, int> canonical_path(std::string_view path);

// Succeeds when the root's components lead the candidate's; textual.
Status<std::string> ensure_path_beneath_root(std::string_view candidate, std::string_view root,
                                             std::string_view what);

// Whether the root's components lead the candidate's.
bool path_is_beneath(std::string_view candidate, std::string_view root);

// The candidate's components after the root's, joined with "/" (empty
// when the two are the same path); none when the root's do not lead.
std::optional<std::string> path_remainder_beneath(std::string_view candidate, std::string_view root);

// "{description} (os error {n})".
std::string os_error_text(int error_number);

// The path as text for messages: invalid UTF-8 becomes U+FFFD.
std::string display_path(std::string_view path);

// Opens an absolute path for reading without following any symbolic link on
// the way: each directory is opened relative to the one before with
// O_NOFOLLOW. What was checked is then what is read, even when a link is
// swapped in between. Answers the descriptor or the errno.
Result<int, int> open_without_links(std::string_view absolute_path);

// The whole content behind a descriptor; closes it. Answers the errno.
Result<std::string, int> read_descriptor(int fd);

}  // namespace zorv
