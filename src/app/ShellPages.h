#pragma once
// The classes of the pages the tab control hosts. A page offers
// OnInitDialog(), run once when the tab control sets the pages up; the Call
// Log page also offers Reload(driveRoot).

#include "about/AboutDlg.h"
#include "archive/page/ArchivePage.h"
#include "calllog/page/CallLogDlg.h"

using CallLogPage = CCallLogDlg;
using AboutPage = CAboutDlg;
using ArchivePage = kp::ArchivePage;
