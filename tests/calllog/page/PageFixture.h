#pragma once
// Shared by the Call Log page tests: private HOME and XDG folders, call logs
// written byte by byte as the recorder writes them, and a seam that records
// the questions the page asks.

#include "calllog/page/CallLogDlg.h"
#include "ui/Seams.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

struct TestCall {
    int type = 2; // 2 incoming, 3 unanswered, 4 outgoing, 5 memo
    bool recorded = true;
    bool important = false;
    int year = 2013, month = 5, day = 2, hour = 9, minute = 7;
    QByteArray caller; // digits as characters
    int call[3] = {0, 1, 30};
    int rec[3] = {0, 1, 28};
    QByteArray fileName; // as stored, '/' separated
};

// One 128-byte record (support/CallRecords.h builds it).
QByteArray EncodeCall(const TestCall& call);

class RecordingSeams : public kp::UserSeams {
public:
    struct Box {
        QWidget* owner;
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    struct OpenRequest {
        QString title, filter, fileName, startFolder;
    };
    struct Start {
        QString program;
        QStringList arguments;
    };

    QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) override
    {
        return AskQuestion(owner, caption, text, icon, buttons, QMessageBox::NoButton);
    }
    QMessageBox::StandardButton AskQuestion(QWidget* owner, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        boxes.push_back({owner, caption, text, icon, buttons, defaultButton});
        // While a real box is open, events go on: cards come and go.
        if (duringMessage)
            duringMessage();
        return answer;
    }
    QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder) override
    {
        ++browseCount;
        browseOwner = owner;
        browseTitle = title;
        browseStart = startFolder;
        if (duringBrowse)
            duringBrowse();
        return folderToChoose;
    }
    QString OpenFile(QWidget*, const QString& title, const QString& filter, const QString& fileName,
                     const QString& startFolder) override
    {
        openRequests.push_back({title, filter, fileName, startFolder});
        return fileToOpen;
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override
    {
        starts.push_back({program, arguments});
        return startSucceeds;
    }

    std::vector<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::No;
    std::function<void()> duringMessage;
    int browseCount = 0;
    QWidget* browseOwner = nullptr;
    QString browseTitle;
    QString browseStart;
    QString folderToChoose;
    std::function<void()> duringBrowse;
    std::vector<OpenRequest> openRequests;
    QString fileToOpen; // empty: the chooser is cancelled
    std::vector<Start> starts;
    bool startSucceeds = true;
};

class PageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `calls` as CallLog.dat into `folder` (created), returns its path.
    QString WriteLog(const QString& folder, const std::vector<TestCall>& calls);
    // A page as the main window makes it: constructed, initialised, shown.
    void MakePage();
    // Paints the list so that the cells shown have been handed out.
    void PaintList();

    QTemporaryDir m_temp;
    QString m_card; // a card's root folder, with a trailing '/'
    RecordingSeams m_seams;
    kp::CardSession m_session; // the main window's, for the page
    std::unique_ptr<CCallLogDlg> m_page;
};

// Three calls: incoming 2013/05/02 09:07, outgoing 2013/05/03 10:00 (the
// newest), memo 2013/05/01 08:30.
std::vector<TestCall> ThreeCalls();
