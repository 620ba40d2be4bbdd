// Where tbxhost finds the module when no --module is given: qxTB10BM.TBX next to the
// program, else one folder up (the release ZIP keeps tbxhost in a folder of its own below
// the module, so that the module can be copied alone).
#pragma once
#include <string>

// The path of the module for a program at programPath: the one next to it when that file
// exists or when neither does (so that a message names the first place looked), else the
// one in the folder above.
std::string DefaultModulePath(const std::string& programPath);
// The same for this program.
std::string DefaultModulePath();
