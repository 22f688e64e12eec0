#pragma once
// Stands in for the About page until that page is built; the tab control
// creates it as page 1. Replace this class with the real page and delete
// these two files.

#include <QWidget>

class CAboutDlgPlaceholder : public QWidget {
public:
    explicit CAboutDlgPlaceholder(QWidget* parent = nullptr);
    bool OnInitDialog();
};
