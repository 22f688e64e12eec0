/*
 * An empty page widget whose initialisation always succeeds.
 */
#include "app/AboutDlgPlaceholder.h"

CAboutDlgPlaceholder::CAboutDlgPlaceholder(QWidget* parent)
    : QWidget(parent)
{
    // CAboutDlg sets this same object name.
    setObjectName(QStringLiteral("AboutPage"));
}

bool CAboutDlgPlaceholder::OnInitDialog()
{
    return true;
}
