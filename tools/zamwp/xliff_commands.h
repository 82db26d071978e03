// The XLIFF commands of the tool: extract documents to XLIFF for a
// translation tool, merge the translated XLIFF back into documents.
#pragma once

namespace zamwp_cli {

// Whether the command is one of them.
bool IsXliffCommand(const char* command);
// Runs "zamwp extract ..." or "zamwp merge ..." (argv[1] is the command)
// and returns the exit status.
int XliffMain(int argc, char** argv);

}  // namespace zamwp_cli
