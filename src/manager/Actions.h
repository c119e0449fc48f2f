// What the manager's buttons do to the files, free of windows. Every question is asked before
// the file is touched, and every change is one locked, atomic step of the database; a file
// that changed since its list was read is listed again instead of acted on.
#pragma once

#include <filesystem>
#include <string>

#include "manager/Browser.h"
#include "manager/Rules.h"

namespace tavr::manager {

enum class Answer { kYes, kNo, kYesToAll, kNoToAll };

// The Yes/No/Yes To All/No To All window, or a test's answers.
class Questions {
  public:
    virtual ~Questions() = default;
    virtual Answer Ask(QuestionMode mode, const std::string& title) = 0;
};

// The answer state of one Copy or Delete: after "Yes To All" or "No To All" nothing more is
// asked.
class YesNoAll {
  public:
    explicit YesNoAll(Questions& questions) : questions_(questions) {}
    bool AskYesNoAll(const std::string& title, QuestionMode mode);
    // True once "Yes To All" or "No To All" was given: nothing more is asked.
    bool Answered() const { return toAll_ != ToAll::kAsk; }

  private:
    Questions& questions_;
    enum class ToAll { kAsk, kYes, kNo } toAll_ = ToAll::kAsk;
};

Selection SelectAll(const Browser& browser);
Selection Invert(const Selection& selection);
// The entries whose disc the other database lacks.
Selection SelectUnique(const Browser& browser, const Browser& other);
bool AnySelected(const Selection& selection);

enum class Outcome {
    kDone,
    kChanged,  // a file changed meanwhile: its list was read again and nothing was done
};

struct CopyResult {
    Outcome outcome = Outcome::kDone;
    int written = 0;
};
// Copies the selected discs of `from` into `to`, asking before each one `to` already holds.
// Throws DatabaseError when the destination cannot be written (nothing is then written).
CopyResult Copy(Browser& from, Browser& to, const Selection& selection, Questions& questions);

struct DeleteResult {
    Outcome outcome = Outcome::kDone;
    int deleted = 0;
};
DeleteResult Delete(Browser& browser, const Selection& selection, Questions& questions);

// Most played discs first; equal counts keep their order; record 1 stays first.
Outcome Reorder(Browser& browser);

struct ExportResult {
    enum class Status { kDone, kChanged, kIsDatabase, kCannotCreate, kCannotWrite } status;
    std::string error;  // the cause, for kCannotWrite
};
// Writes the selected discs, in list order. A path that names a database open in either
// browser is refused.
ExportResult Export(Browser& browser, const Selection& selection, const ExportOptions& options,
                    const std::filesystem::path& file, const Browser& other);

}  // namespace tavr::manager
