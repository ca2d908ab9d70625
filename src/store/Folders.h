#pragma once
// The folder helpers of the database opening: whether a folder exists, the trailing separator,
// and the creation of a missing folder after a question.
//
// On Linux the separator is "/" only (a backslash is an ordinary character of a file name), and
// the file-system root stands where a drive root stood: a path of fewer than 4 characters is
// never created, and the root's own separator is never taken for a level to create.
#include <QString>

#include "platform/ui/Ui.h"

namespace mv {

// True when the path names an existing folder.
bool folderExists(const QString& path);

// The path unchanged when it is empty or ends with "/", otherwise the path followed by "/".
QString addTrailingSeparator(const QString& path);

// Creates the folder, with every missing level above it, after asking (when ask is true)
// "The directory, <path> does not exist.  Would you like to create it?" (OK and Cancel).
// True when the folder exists afterwards because it was made here. A path of fewer than 4
// characters is never created. When a level cannot be made, the levels made by this call are
// removed again and "An error was encountered whilst trying to create the directory, <path>"
// is shown.
bool createFolderWithQuestion(const QString& path, bool ask, ui::Prompter& prompter);

// The folder dialog's OK: a folder that exists is accepted; a missing one is accepted when it
// could be created after the question. A server's location (postgresql://...) is accepted as it is.
bool acceptChosenFolder(const QString& path, ui::Prompter& prompter);

}  // namespace mv
