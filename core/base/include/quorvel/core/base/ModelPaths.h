// Where the data folder is, and the rule by which folders inside it come into being.
#pragma once

#include <QString>

namespace quorvel::ModelPaths {

// The data folder: the XDG data folder + "quorvel". Made sure to exist on every call, so a folder the
// user deletes while the application runs comes back at the next access; callers never cache it.
QString appSupport();

// Creates the folder (with missing parents) unless anything, folder or file, already exists there.
// Never fails; a regular file standing where the folder should be is left alone.
void ensureDirectory(const QString& path);

// The folder "models" of the data folder, ensured.
QString models();
// The folder "models/llm" of the data folder, ensured with its parent.
QString llm();

} // namespace quorvel::ModelPaths
