#include "manager/Actions.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/PosixFile.h"
#include "common/Text.h"

namespace tavr::manager {

namespace {

// The records of the selected rows, in list order, read again now. A record that no longer
// holds the key the list shows means the list is stale: nothing is returned then.
std::optional<std::vector<DiscRecord>> SelectedRecords(const Browser& browser,
                                                       const Selection& selection) {
    std::vector<DiscRecord> records;
    const auto& entries = browser.Entries();
    for (std::size_t row = 0; row < entries.size() && row < selection.size(); ++row) {
        if (!selection[row]) continue;
        auto record = browser.Database().ReadRecord(entries[row].recordNo);
        if (!record || record->DiscLength != entries[row].discLength) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace

bool YesNoAll::AskYesNoAll(const std::string& title, QuestionMode mode) {
    if (toAll_ == ToAll::kYes) return true;
    if (toAll_ == ToAll::kNo) return false;
    switch (questions_.Ask(mode, TrimText(title))) {
        case Answer::kYes:
            return true;
        case Answer::kNo:
            return false;
        case Answer::kYesToAll:
            toAll_ = ToAll::kYes;
            return true;
        case Answer::kNoToAll:
            toAll_ = ToAll::kNo;
            return false;
    }
    return false;
}

Selection SelectAll(const Browser& browser) {
    return Selection(browser.Count(), true);
}

Selection Invert(const Selection& selection) {
    Selection inverted = selection;
    inverted.flip();
    return inverted;
}

Selection SelectUnique(const Browser& browser, const Browser& other) {
    // FindDisc never finds a key of 0 or less, so such entries count as missing there.
    std::unordered_set<std::int32_t> otherKeys;
    otherKeys.reserve(other.Count());
    for (const auto& entry : other.Entries())
        if (entry.discLength > 0) otherKeys.insert(entry.discLength);
    Selection selection(browser.Count());
    for (std::size_t row = 0; row < browser.Count(); ++row)
        selection[row] = !otherKeys.contains(browser.Entries()[row].discLength);
    return selection;
}

bool AnySelected(const Selection& selection) {
    return std::find(selection.begin(), selection.end(), true) != selection.end();
}

CopyResult Copy(Browser& from, Browser& to, const Selection& selection, Questions& questions) {
    const bool fromChanged = from.ReloadIfChanged();
    if (to.ReloadIfChanged() || fromChanged) return {Outcome::kChanged, 0};
    auto records = SelectedRecords(from, selection);
    if (!records) {
        from.ReloadDatabase();
        return {Outcome::kChanged, 0};
    }

    // The destination's keys, kept current while copying: a disc copied once is a duplicate
    // for the rest of this copy, as it would be in the file.
    std::unordered_set<std::int32_t> present;
    present.reserve(to.Count() + records->size());
    for (const auto& entry : to.Entries())
        if (entry.discLength > 0) present.insert(entry.discLength);
    std::vector<DiscRecord> plan;
    std::unordered_map<std::int32_t, std::size_t> planned;  // key -> its place in plan
    YesNoAll ask(questions);
    for (DiscRecord& record : *records) {
        if (record.DiscLength <= 0) continue;  // not a disc
        if (present.contains(record.DiscLength) &&
            !ask.AskYesNoAll(record.CDTitle, QuestionMode::kOverwrite))
            continue;
        present.insert(record.DiscLength);
        if (const auto it = planned.find(record.DiscLength); it != planned.end())
            plan[it->second] = std::move(record);
        else {
            planned.emplace(record.DiscLength, plan.size());
            plan.push_back(std::move(record));
        }
    }
    if (plan.empty()) return {Outcome::kDone, 0};
    // The answers were given for the destination as listed; a disc that arrived while the
    // questions were open would be overwritten unasked.
    if (to.ReloadIfChanged()) return {Outcome::kChanged, 0};
    to.Database().LoadDiscs(plan, /*replaceExisting=*/true);
    to.ReloadDatabase();
    return {Outcome::kDone, static_cast<int>(plan.size())};
}

DeleteResult Delete(Browser& browser, const Selection& selection, Questions& questions) {
    if (browser.ReloadIfChanged()) return {Outcome::kChanged, 0};
    // Records are asked about and kept in record order, as the file holds them.
    const auto& entries = browser.Entries();
    std::vector<const Browser::Entry*> byRecord;
    byRecord.reserve(entries.size());
    for (const auto& entry : entries)
        byRecord.push_back(&entry);
    std::sort(byRecord.begin(), byRecord.end(),
              [](const auto* a, const auto* b) { return a->recordNo < b->recordNo; });

    YesNoAll ask(questions);
    std::vector<TitleDatabase::KeptRecord> kept;
    kept.reserve(byRecord.size());
    int deleted = 0;
    for (const Browser::Entry* entry : byRecord) {
        const int row = browser.RowOfRecord(entry->recordNo);
        const bool chosen = row >= 0 && static_cast<std::size_t>(row) < selection.size() &&
                            selection[static_cast<std::size_t>(row)];
        // Once answered for all, the title is not needed; the rewrite checks the keys.
        if (chosen && ask.Answered()) {
            if (ask.AskYesNoAll({}, QuestionMode::kDelete)) {
                ++deleted;
                continue;
            }
        } else if (chosen) {
            auto record = browser.Database().ReadRecord(entry->recordNo);
            if (!record || record->DiscLength != entry->discLength) {
                browser.ReloadDatabase();
                return {Outcome::kChanged, 0};
            }
            if (ask.AskYesNoAll(record->CDTitle, QuestionMode::kDelete)) {
                ++deleted;
                continue;
            }
        }
        kept.push_back({entry->recordNo, entry->discLength});
    }
    if (deleted == 0) return {Outcome::kDone, 0};
    try {
        browser.Database().RewriteKeeping(kept, browser.Token());
    } catch (const DatabaseChangedError&) {
        browser.ReloadDatabase();
        return {Outcome::kChanged, 0};
    }
    browser.ReloadDatabase();
    return {Outcome::kDone, deleted};
}

Outcome Reorder(Browser& browser) {
    if (browser.ReloadIfChanged()) return Outcome::kChanged;
    // The list holds every record's play count as it was read with the list's token, and the
    // rewrite refuses a file changed since then: nothing needs reading before the rewrite,
    // which copies the records as bytes.
    std::vector<const Browser::Entry*> records;
    records.reserve(browser.Count());
    for (const auto& entry : browser.Entries())
        records.push_back(&entry);
    // Most played first; equal counts keep their record order.
    std::sort(records.begin(), records.end(), [](const auto* a, const auto* b) {
        if (a->playCount != b->playCount) return a->playCount > b->playCount;
        return a->recordNo < b->recordNo;
    });
    std::vector<TitleDatabase::KeptRecord> kept;
    kept.reserve(records.size());
    for (const Browser::Entry* entry : records)
        kept.push_back({entry->recordNo, entry->discLength});
    try {
        browser.Database().RewriteKeeping(kept, browser.Token());
    } catch (const DatabaseChangedError&) {
        browser.ReloadDatabase();
        return Outcome::kChanged;
    }
    browser.ReloadDatabase();
    return Outcome::kDone;
}

ExportResult Export(Browser& browser, const Selection& selection, const ExportOptions& options,
                    const std::filesystem::path& file, const Browser& other) {
    using Status = ExportResult::Status;
    if (browser.IsFile(file) || other.IsFile(file)) return {Status::kIsDatabase, {}};
    if (browser.ReloadIfChanged()) return {Status::kChanged, {}};
    const auto records = SelectedRecords(browser, selection);
    if (!records) {
        browser.ReloadDatabase();
        return {Status::kChanged, {}};
    }
    std::string text;
    for (const DiscRecord& record : *records)
        text += ExportDisc(record, options);

    std::optional<AtomicReplace> out;
    try {
        out.emplace(file);
    } catch (const std::system_error&) {
        return {Status::kCannotCreate, {}};
    }
    try {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(out->File().Get(), text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "write");
            }
            done += static_cast<std::size_t>(n);
        }
        out->Commit();
    } catch (const std::system_error& e) {
        return {Status::kCannotWrite, e.what()};
    }
    return {Status::kDone, {}};
}

}  // namespace tavr::manager
