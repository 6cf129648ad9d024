// Outputs that must not destroy what a command reads: an output file that is one of its inputs
// (by device and inode, so also through a link or under another name), or a results file a
// running sweep holds locked while it appends to it.
#pragma once

#include <string>
#include <vector>

namespace zun::cli {

// Why output may not be written ("OPTION PATH is the input INPUT: ..."), or empty. Standard output
// ("-" or empty) is no file. An output that does not exist yet is compared by where its path
// leads, so two outputs of one command (-o and --csv) are told apart too.
std::string output_is_input(const std::string& option, const std::string& output,
                            const std::vector<std::string>& inputs);

// Why output may not be replaced: a process (a sweep's task) holds its lock; else empty.
std::string output_in_use(const std::string& option, const std::string& output);

} // namespace zun::cli
