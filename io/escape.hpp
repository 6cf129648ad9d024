// Text from outside (file names, a plug-in's messages and output, hyperparameter texts) made
// safe to print inside one line of ours: a line feed in a file name must not start a line that
// reads as a result, nor a terminal escape reach the terminal.
#pragma once

#include <string>
#include <string_view>

namespace zun::host {

// text with every control character written out, so it reads back unambiguously: \n, \r, \t,
// \xHH for the other C0 controls (NUL is \x00) and DEL, \u0080..\u009f for the C1 controls
// (UTF-8 c2 80..c2 9f), and \\ for a backslash. Everything else, other UTF-8 included, is kept
// as it is.
std::string escaped(std::string_view text);

} // namespace zun::host
