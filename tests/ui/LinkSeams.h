/*
 * Constructing an instance installs it as the program's seams and destroying it clears them, so it
 * must outlive the code whose calls it records.
 */
#pragma once
// A seam that records the links the program opens and the warning sounds it
// gives, and answers every other question with "cancelled".

#include "ui/Seams.h"

#include <QStringList>
#include <QUrl>

class LinkSeams : public kp::UserSeams {
public:
    LinkSeams() { kp::SetSeamsForTests(this); }
    // Sets null instead of restoring earlier seams, so lifetimes of two instances must not
    // overlap.
    ~LinkSeams() override { kp::SetSeamsForTests(nullptr); }

    QMessageBox::StandardButton ShowMessage(QWidget*, const QString& caption, const QString&, QMessageBox::Icon,
                                            QMessageBox::StandardButtons) override
    {
        messages.append(caption);
        return QMessageBox::Cancel;
    }
    QString BrowseForFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    bool StartProgram(const QString& program, const QStringList&) override
    {
        // Only the program's name is kept; the caller is told that the start failed.
        programs.append(program);
        return false;
    }
    bool OpenUrl(const QUrl& url) override
    {
        opened.append(url.toString());
        return openSucceeds;
    }
    void Beep() override { ++beeps; }

    // Set to false beforehand to make OpenUrl report failure; the link is recorded either way.
    bool openSucceeds = true;
    QStringList opened;
    int beeps = 0;
    QStringList messages;
    QStringList programs;
};
