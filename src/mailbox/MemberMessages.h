#pragma once
// Which messages of the user-sending folder are members' messages, and to which category a
// member's message goes.
#include <QString>
#include <optional>

namespace mv {

struct Settings;

// With ForwardAll every message is a member's message; otherwise its subject must hold "[" and,
// at the second character or later, "]" (in either order).
bool IsUserEmail(const Settings& settings, const QString& subject);

// The category a member's message goes to: empty for the entire list ("All"), the part before
// the "@" of the first recipient's address ("Email"), or the text in the subject's brackets
// (otherwise). Nothing when no valid category can be found.
std::optional<QString> GetRecipientGroup(const Settings& settings, const QString& subject,
                                         const QString& firstRecipientAddress);

}  // namespace mv
