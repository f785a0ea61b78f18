// The fixture of the screen tests: a new company on the kind under test,
// the main window on it, scripted answers to every box, and the helpers
// that open a screen from the menus and read rows back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "paydesk/app.h"
#include "paydesk/fmain.h"
#include "sysfuncs/settings.h"
#include "testsupport/company_test.h"
#include "testsupport/qtdrive.h"

class ScreenTest : public ::testing::TestWithParam<testsupport::Kind> {
  protected:
    void SetUp() override {
        testsupport::App();
        paydesk::SetEndProgram([] {});
        std::string why;
        connect_ = files_.NewCompany(GetParam(), &why);
        if (connect_.empty()) GTEST_SKIP() << why;
        main_ = new paydesk::FMain(connect_);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main_) w->close();
        QApplication::processEvents();
        delete main_;
        paydesk::SetEndProgram({});
    }
    template <typename Screen>
    Screen* Open(int menu, int index) {
        main_->SelectMenu(menu, index);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = dynamic_cast<Screen*>(w); s && s->isVisible()) return s;
        return nullptr;
    }
    std::string One(const std::string& sql) {
        auto rs = main_->INIT()->DBO().OpenRS(sql);
        std::string row;
        for (; !rs->IsEOF(); rs->MoveNext())
            for (int c = 0; c < rs->FieldCount(); ++c)
                row += (rs->Fields(c).IsNull() ? "" : rs->Fields(c).ToString()) + "|";
        return row;
    }
    static QTreeWidgetItem* Select(QWidget* screen, const char* list, const QString& key) {
        auto* l = testsupport::Child<QTreeWidget>(screen, list);
        const auto found = l->findItems(key, Qt::MatchExactly, 0);
        if (found.isEmpty()) return nullptr;
        l->setCurrentItem(found[0]);
        found[0]->setSelected(true);
        return found[0];
    }
    // The report viewer's stand-in: it keeps a copy of the report it was given.
    void ViewerStandIn() {
        copy_ = files_.Dir().file("visto.txt");
        const std::string viewer = files_.Dir().file("visor.sh");
        std::ofstream(viewer) << "#!/bin/sh\ncp \"$1\" '" << copy_ << ".tmp' && mv '" << copy_
                              << ".tmp' '" << copy_ << "'\n";
        ::chmod(viewer.c_str(), 0700);
        sysfuncs::CSettings s;
        s.OpenSettings("paydesk", "6.0");
        s.SaveSettings("General", "VisorReportes", viewer);
    }
    // What the viewer was last given (waits for it).
    std::string Viewed() {
        for (int i = 0; i < 1000 && !std::ifstream(copy_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::string text = testsupport::ReadFile(copy_);
        std::remove(copy_.c_str());
        return text;
    }
    std::string copy_;
    testsupport::CompanyFiles files_;
    testsupport::ScriptedPrompts prompts_;
    std::string connect_;
    paydesk::FMain* main_ = nullptr;
};
