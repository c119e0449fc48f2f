// Every text the database manager shows, in one place, so windows and tests use the same words.
#pragma once

namespace tavr::manager {

// inline constexpr gives each text a single definition shared by every file that includes this
// header. kProgramTitle is the title WindowPrompts::Tell puts on every message; the main window's
// caption is a separate text.
inline constexpr const char* kProgramTitle = "Tavrine - Database Combiner";
inline constexpr const char* kMainCaption = "Tavrine Database Manager";

// Progress texts, each ending in an ellipsis; kCopyTitle below reads the same as kCopyingCDs but
// is its own constant.
inline constexpr const char* kReadingDatabase = "Reading Database...";
inline constexpr const char* kCopyingCDs = "Copying CDs...";
inline constexpr const char* kDeletingCDs = "Deleting CDs...";
inline constexpr const char* kSelectingCDs = "Selecting CDs...";
inline constexpr const char* kReorderingDatabase = "Reordering database...";

// Messages for a refused, failed or finished command; the two file errors begin with ERROR:, as
// the export error further down does.
inline constexpr const char* kSelectFirst = "You must select at least one CD first!";
inline constexpr const char* kSameDatabase =
    "You cannot open the same database in both browsers. Please select a different database.";
inline constexpr const char* kNotValid = "The selected file is not a valid TAVR database!";
inline constexpr const char* kCouldNotCreate =
    "ERROR: Could not create the specified file. Please check that the path is valid, and try "
    "again.";
inline constexpr const char* kExported = "The selected CDs have been exported successfully.";
inline constexpr const char* kReordered = "Database reordered.";
// kReorderQuestion and kReorderTitle make up one yes/no question; its two paragraphs are split by
// a blank line made of two newlines.
inline constexpr const char* kReorderQuestion =
    "Reordering the database will cause the CDs used most often to be recognised faster than "
    "those used least often. However, if your database is large, this process may take a few "
    "minutes to complete.\n\nDo you wish to reorder the database now?";
inline constexpr const char* kReorderTitle = "Reorder?";
inline constexpr const char* kCopyTitle = "Copying CDs...";
inline constexpr const char* kExitQuestion = "Are you sure you wish to exit?";
inline constexpr const char* kExitTitle = "Exit TAVR Manager";
// QuestionCaption picks between these two by the question's mode.
inline constexpr const char* kOverwriteCaption = "Overwrite existing CD";
inline constexpr const char* kDeleteCaption = "Delete CD";

// Texts of this program's own, for what the older tool never noticed.
inline constexpr const char* kChangedMeanwhile =
    "The database was changed by another program since its list was read. The list has been "
    "read again and nothing was changed; please check the selection and try again.";
// Begins with ERROR:, matching the older file errors above.
inline constexpr const char* kExportIsDatabase =
    "ERROR: The specified file is a database open in the manager. Please choose another file.";
inline constexpr const char* kWaitingForDatabase = "Waiting for the database...";
// %1: the other program's process id.
inline constexpr const char* kDatabaseBusy = "Another program (process %1) is using the database.";
// %1: the file's path.
inline constexpr const char* kReadOnly =
    "You may only read the database file %1. Its CDs can be looked at, selected, exported and "
    "copied into the other database, but no CD can be copied into it, deleted from it or "
    "reordered: those buttons stay disabled.";
// Ends in a colon and a space, so whatever follows is appended straight after it instead of
// through a placeholder.
inline constexpr const char* kCouldNotWrite = "ERROR: Could not write the specified file: ";

}  // namespace tavr::manager
