// What tbxhost tells the user on stderr: one line per message.
#pragma once
#include <string>

// Prints "tbxhost: TEXT" as one line on stderr.
void Report(const std::string& text);
// Report, then code: for "return Fail(...)" in one step.
int Report(int code, const std::string& text);
