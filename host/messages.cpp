#include "host/messages.h"

#include <stdio.h>

void Report(const std::string& text) { fprintf(stderr, "tbxhost: %s\n", text.c_str()); }

int Report(int code, const std::string& text) {
  Report(text);
  return code;
}
