// qv-text: one public operation of the text engine on standard input, for maintainers and scripts.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::tools {

// Runs the subcommand named by args[0] with the remaining arguments on `input`; the result goes to
// `out`, messages to `err`. Returns the exit status: 0 on success, 2 on bad arguments.
// Everything the stream holds, or nothing when reading fails (standard input or a path that is a
// directory, for one).
std::optional<std::string> readAll(std::istream& in);

int runQvText(const std::vector<std::string>& args, const std::string& input, std::ostream& out,
              std::ostream& err);

} // namespace quorvel::tools
