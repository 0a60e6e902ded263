// Which application category a take's target belongs to. Native applications are recognised by their
// identifier, the listed web browsers by the title of their focused window (the page's title). Linux
// applications come in under their desktop-file ids or window classes, which an alias table maps onto the
// identifiers of the tables.
#pragma once

#include "quorvel/core/desktop/AppCategory.h"
#include "quorvel/core/desktop/AppContext.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quorvel {

namespace AppCategoryRules {

// The 11 browsers whose window title tells the category.
const QSet<QString>& browserBundleIDs();
// By the lower-cased title's keywords: mail first, then messaging, then social.
std::optional<AppCategory> webAppCategory(const QString& title);
// Exact, case-sensitive match against the table of native applications.
std::optional<AppCategory> appCategory(const QString& bundleID);

// A Linux application's id (desktop-file id or window class, any case, ".desktop" or not) as the
// tables know it; the id itself when no alias row names it.
QString canonicalBundleID(const QString& id);
// Linux applications the tables have no identifier for (a Linux mail client, say) by their own.
std::optional<AppCategory> linuxAppCategory(const QString& id);
// Terminals: they paste on Ctrl+Shift+V, Ctrl+V being a control character there.
bool isTerminal(const QString& id);

// The category of a take's target: a listed browser by its window title, any other application by
// its identifier; none when it is not recognised.
std::optional<AppCategory> category(const AppContext& context);

} // namespace AppCategoryRules

} // namespace quorvel
