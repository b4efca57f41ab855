// The command line: the classic run without arguments, else a subcommand.
#pragma once

namespace shearsim {

// Parses the arguments, runs what they ask for and returns the exit status:
// 0 completed, 1 input or file error, 2 usage error, 3 numerical failure,
// 128 + signal when interrupted.
int main_command(int argc, char** argv);

}  // namespace shearsim
