// What an interruption of tbxhost leaves behind: the temporary file of the output being
// written is removed, and a last line (apply: the summary so far) is printed; then the
// process ends with the platform's code for an interruption (host_os.h).
#pragma once
#include <string>

// Installs the handlers; before that an interruption ends the process as it would.
void CatchInterruptions();
// The file an interruption removes now (empty: none).
void SetPendingFile(const std::string& path);
// The line an interruption prints on stderr, after "tbxhost: " (empty: none).
void SetLastWords(const std::string& line);
