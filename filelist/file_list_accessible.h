#pragma once

namespace filelist {

// Tells assistive tools of the file list as the flat list of one column it is,
// not as Qt's tree of cells: a list, named by its header, with one list item
// for each file. Installed once, for every file list.
void InstallFileListAccessible();

}  // namespace filelist
