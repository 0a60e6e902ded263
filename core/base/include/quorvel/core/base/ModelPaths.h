// Where the data and settings folders are, and the rule by which folders inside them come into being.
#pragma once

#include <QString>

namespace quorvel::ModelPaths {

// The data folder: the XDG data folder + "quorvel". Made sure to exist on every call, so a folder the
// user deletes while the application runs comes back at the next access; callers never cache it.
// It is this user's alone (0700): other users cannot list the recordings, the history or the models.
QString appSupport();

// The settings folder: the XDG config folder + "quorvel", ensured and this user's alone like the data
// folder.
QString config();

// Creates the folder (with missing parents) unless anything, folder or file, already exists there;
// each folder it creates is this user's alone (0700). Never fails; a regular file standing where the
// folder should be is left alone.
void ensureDirectory(const QString& path);

// The folder "models" of the data folder, ensured.
QString models();
// The folder "models/llm" of the data folder, ensured with its parent.
QString llm();

} // namespace quorvel::ModelPaths
