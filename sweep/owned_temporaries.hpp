// The temporary files and folders of a sweep (instances written for contenders, the folder of
// plain copies), named so that they are known as Zun's and by the process that owns them:
// zun-KIND-HOST-PID-XXXXXX in TMPDIR, else /tmp. A sweep removes its own on every ending but
// SIGKILL; what a killed one left is removed by a later sweep of the same user on the same host
// once its owner is gone, and nothing a running process (or another host) may use is touched.
#pragma once

#include <string>
#include <string_view>

namespace zun::host {

// The folder temporary files go to: TMPDIR, or /tmp without it.
std::string temporary_folder();

// "FOLDER/zun-KIND-HOST-PID-XXXXXX" followed by suffix, named for this process: the template
// mkstemps (with the suffix's length) or mkdtemp (with no suffix) fills in.
std::string owned_temporary_template(std::string_view kind, std::string_view suffix = "");

// Removes, from temporary_folder(), what a process of this host that has ended left: each
// entry named by owned_temporary_template for one of the sweep's kinds that this user owns, a
// regular file as it is, a folder with the regular files it holds. Links are never followed.
void remove_abandoned_temporaries();

} // namespace zun::host
