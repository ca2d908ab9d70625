#pragma once
// The root folder of the mailbox's folders: the namespace's first folder when RootFolder is
// "<Root>", else the top-level folder it names (empty meaning "Personal Folders"). A root that
// cannot be reached is reported to the operator; the caller carries on without one and its next
// step fails in its own way.
#include <optional>

namespace mv {

struct Settings;
namespace ui {
class Prompter;
}
namespace mail {
class Namespace;
class Folder;
}  // namespace mail

std::optional<mail::Folder> findRootFolder(const Settings& settings, const mail::Namespace& ns,
                                           ui::Prompter& prompter);

}  // namespace mv
