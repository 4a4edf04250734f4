// Folders and files of this user's alone. Whatever sits in a shared place under a predictable
// name may have been planted by someone else: a link to elsewhere, a folder they own or may
// write to, a FIFO. These open such a place only when it is what it must be, and never follow
// a link in its last component, so a swap after the check cannot redirect what we write.
#pragma once

#include <filesystem>
#include <string>

#include "os/result.h"
#include "os/unique_fd.h"

namespace os {

// True when `dir` is an absolute path naming a folder (not a link) that this user owns and no
// one else may write to.
bool is_private_dir(const std::filesystem::path& dir);

// Opens `dir`, creating it (mode 0700) when it is missing and `create` is set; its parent must
// exist. Refused, with a text naming the path: a link, anything but a folder, a folder of
// another user, a folder that group or others may write to.
Result<UniqueFd> open_private_dir(const std::filesystem::path& dir, bool create = true);

enum class PrivateFileUse {
  Empty,   // created (0600) when missing, cut to length 0, for writing
  Append,  // must exist, for appending
  Read,    // must exist, for reading
};

// Opens the entry `name` of the folder `dir` (a descriptor of open_private_dir) without
// following a link and without blocking on a FIFO; refuses anything but a regular file of this
// user's. `shown` is the path the texts name. A missing file keeps the system's text
// ("No such file or directory").
Result<UniqueFd> open_private_file(int dir, const std::string& name, PrivateFileUse use,
                                   const std::filesystem::path& shown);

}  // namespace os
