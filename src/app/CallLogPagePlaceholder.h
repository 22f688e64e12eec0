#pragma once
// Stands in for the Call Log page until that page is built; the tab control
// creates it as page 0. Replace it in ShellPages.h and delete these files.

#include <QWidget>

class CCallLogPagePlaceholder : public QWidget {
public:
    explicit CCallLogPagePlaceholder(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("CallLogPage"));
    }
    bool OnInitDialog() { return true; }
    void Reload(const QString&) {}
};
