#pragma once
// Runs a program of ours from the shell, with a time limit; standard output and standard error apart.

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace morvelan::testing {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `prefix` goes before the command: shell settings ("ulimit -v 1024 && ") or an environment.
inline ProgramRun run_program_file(const std::filesystem::path& program, const std::filesystem::path& cwd,
                                   const std::vector<std::string>& args, const std::string& prefix = "") {
  const std::filesystem::path err = cwd / ".stderr";
  std::string line = "(cd " + shell_quote(cwd.string()) + " && " + prefix + "timeout 60 " + shell_quote(program.string());
  for (const auto& arg : args) line += " " + shell_quote(arg);
  line += " 2>" + shell_quote(err.string()) + ")";
  const auto result = run_command(line);
  ProgramRun run{result.exit_code, result.output, read_file(err)};
  std::filesystem::remove(err);
  return run;
}

}  // namespace morvelan::testing
