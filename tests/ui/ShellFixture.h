// The player program on the offscreen platform with the scripted drive, in a program
// directory of its own: the fixture of the shell's and the windows' tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "playback/testing/ScriptedDrive.h"
#include "shell/SessionLog.h"
#include "ui/PlayerShell.h"

namespace tavr {

class ShellFixture : public ::testing::Test {
  protected:
    ShellFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavr-ui-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(
            dir_);  // the test program is not named tavr: the current directory
    }
    ~ShellFixture() override {
        shell_.reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    void WriteIni(const std::string& text) { std::ofstream(dir_ / "tavr.ini") << text; }

    std::string ReadFile(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // The log without time stamps and line ends.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile("TAVR.DBG"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line.size() > kLogStampLength ? line.substr(kLogStampLength) : "");
        }
        return lines;
    }

    // The companions given here come on top of the fixture's own companions_.
    bool Start(ScriptedDrive::Options options = {}, Companions companions = {}) {
        if (!companions.notifyIcon) companions.notifyIcon = companions_.notifyIcon;
        if (!companions.follower) companions.follower = companions_.follower;
        if (!companions.titleEditor) companions.titleEditor = companions_.titleEditor;
        if (!companions.mixer) companions.mixer = companions_.mixer;
        Dialogs dialogs{
            [this](const QString& text) { messages_.push_back(text.toStdString()); },
            [this](const QString& title, const QString& text, bool withCancel) {
                questions_.push_back(title.toStdString() + (withCancel ? " [cancel]" : "") + ": " +
                                     text.toStdString());
                if (messageBoxes_) return MessageBoxDialogs().ask(title, text, withCancel);
                return answer_;
            },
            [this](QWidget* parent, const QString& dir) {
                chooserCalls_.push_back({parent, dir.toStdString()});
                if (chooserHook_) chooserHook_();  // what happens while the dialog is up
                return chosen_;
            },
        };
        shell_ = std::make_unique<PlayerShell>(
            std::vector<std::string>{"/debug"},
            [this, options](const std::filesystem::path&, const Settings&) {
                auto drive = std::make_unique<ScriptedDrive>(options);
                drive_ = drive.get();
                return drive;
            },
            dialogs, std::move(companions));
        return shell_->Start();
    }

    // A four-track disc, inserted and found.
    void InsertAndPlay() {
        drive_->InsertDisc(ScriptedDisc::FromLengths({180000, 200000, 150000, 90000}));
        for (int i = 0; i < 3; ++i)
            drive_->Tick();
        ASSERT_EQ(drive_->Mode(), kModePlay);
    }

    bool ContainsLine(const std::string& wanted) const {
        for (const auto& line : LogLines())
            if (line == wanted) return true;
        return false;
    }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
    std::unique_ptr<PlayerShell> shell_;
    ScriptedDrive* drive_ = nullptr;
    std::vector<std::string> messages_;
    std::vector<std::string> questions_;
    int answer_ = 6;
    // The file dialog for a disc image: where it opened, and the answer it gives.
    struct ChooserCall {
        QWidget* parent;
        std::string dir;
    };
    std::vector<ChooserCall> chooserCalls_;
    QString chosen_;
    std::function<void()> chooserHook_;
    bool messageBoxes_ = false;  // the questions as real message boxes, waiting for an answer
    Companions companions_;
};

}  // namespace tavr
